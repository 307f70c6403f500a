var SL, Other: TStringList; Idx: Integer;
begin
  SL := TStringList.Create;
  try
    SL.Add('pear');
    SL.Add('apple');
    Writeln('count: ' + IntToStr(SL.Count));
    Writeln('unsorted first: ' + SL[0]);
    SL.Sorted := True;
    SL.Add('fig');
    Writeln('sorted: ' + SL.CommaText);
    Writeln('indexof fig: ' + IntToStr(SL.IndexOf('fig')));
    Writeln('indexof FIG: ' + IntToStr(SL.IndexOf('FIG')));
    Writeln('indexof kiwi: ' + IntToStr(SL.IndexOf('kiwi')));
    if SL.Find('banana', Idx) then Writeln('found banana') else Writeln('banana goes at: ' + IntToStr(Idx));
    SL.Sorted := False;
    SL.Text := 'one' + #13#10 + 'two' + #10 + 'three';
    Writeln('text lines: ' + IntToStr(SL.Count));
    Writeln('last: ' + SL.Strings[SL.Count - 1]);
    SL.CommaText := 'a,"b c",d';
    Writeln('comma count: ' + IntToStr(SL.Count) + ' second: ' + SL[1]);
    SL.Clear;
    SL.Values['host'] := 'example';
    SL.Values['port'] := '21';
    Writeln('values: ' + SL.Values['host'] + ':' + SL.Values['port']);
    Writeln('name 1: ' + SL.Names[1]);
    SL.Values['host'] := '';
    Writeln('after empty value: ' + SL.CommaText);
    Writeln('missing value: [' + SL.Values['none'] + ']');
    Other := TStringList.Create;
    Other.AddStrings(SL);
    if Other.Equals(SL) then Writeln('equal copies');
    Other.Free;
  finally
    SL.Free;
  end;
end.
