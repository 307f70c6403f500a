{ s[i] reads and writes single characters, 1-based. }
var
  s: string;
  i: Integer;
  c: Char;
begin
  s := 'abcdef';
  s[1] := 'A';
  s[Length(s)] := 'F';
  Writeln(s);
  for i := 1 to Length(s) do
    if i mod 2 = 0 then
      s[i] := '-';
  Writeln(s);
  c := s[3];
  Writeln('s[3] = ' + c + ', Ord = ' + IntToStr(Ord(c)));
  s := StringOfChar('.', 5);
  s[3] := Chr(65);
  Writeln(s);
  s := 'a' + #0 + 'b';
  Writeln('with #0: length ' + IntToStr(Length(s)) + ', third ' + s[3]);
  s := '';
  Writeln('empty length ' + IntToStr(Length(s)));
  s := 'x';
  s := s + s[1] + s;
  Writeln(s);
end.
