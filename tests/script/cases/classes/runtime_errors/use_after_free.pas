var W: TLMDWideStringList;
begin
  W := TLMDWideStringList.Create;
  W.Add('x');
  W.Free;
  Writeln('freed');
  Writeln(W.Strings[0]);
end.
