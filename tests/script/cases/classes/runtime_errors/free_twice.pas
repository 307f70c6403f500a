var SL: TStringList;
begin
  SL := TStringList.Create;
  SL.Free;
  Writeln('freed once');
  SL.Free;
  Writeln('not reached');
end.
