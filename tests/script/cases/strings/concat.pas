{ + joins strings and characters; building a long string in a loop. }
var
  s: string;
  c, d: Char;
  i: Integer;
begin
  c := 'a';
  d := 'b';
  s := c + d;
  Writeln('char + char = ' + s + ' (' + IntToStr(Length(s)) + ')');
  s := c + 'bc' + d;
  Writeln(s);
  s := '';
  for i := 1 to 20 do
    s := s + IntToStr(i mod 10);
  Writeln(s);
  s := '';
  for i := 1 to 1000 do
    s := s + 'xy';
  Writeln('length after 1000 appends: ' + IntToStr(Length(s)));
  s := 'It''s';
  Writeln(s + ' ' + IntToStr(Length(s)));
  s := 'tab' + #9 + 'end';
  Writeln('tab at ' + IntToStr(Pos(#9, s)));
  s := #$41#66'C';
  Writeln(s);
  c := s[2];
  s := c;
  Writeln('string := char: ' + s);
end.
