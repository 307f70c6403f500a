var L: TLMDWideStringList; W: TLMDWideStrings; S: TLMDString; Idx: Integer;
begin
  L := TLMDWideStringList.Create;
  L.Add('zeta');
  L.Add('alpha=1');
  L.Values['beta'] := '2';
  Writeln('count: ' + IntToStr(L.Count));
  S := L.Values['alpha'];
  Writeln('alpha: ' + S);
  Writeln('name 2: ' + L.Names[2]);
  L.Sort;
  Writeln('sorted first: ' + L.Strings[0]);
  if L.Find('zeta', Idx) then Writeln('zeta at: ' + IntToStr(Idx));
  Writeln('text: ' + L.CommaText);
  W := L;
  W.Clear;
  Writeln('after clear through TLMDWideStrings: ' + IntToStr(L.Count));
  W.Add('x');
  W.Insert(0, 'w');
  W.Delete(1);
  Writeln('after insert and delete: ' + L.CommaText);
  L.Free;
end.
