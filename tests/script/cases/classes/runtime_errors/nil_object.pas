var SL: TStringList;
begin
  Writeln('before');
  SL.Add('x');
  Writeln('not reached');
end.
