{ while tests first, repeat tests last; Continue in a repeat loop goes to
  the until test; Break leaves only the innermost loop. }
var
  i, j, n: Integer;
  s: string;
begin
  i := 10;
  while i < 10 do
    Inc(i);
  Writeln('while false at entry: ' + IntToStr(i));
  i := 10;
  repeat
    Inc(i);
  until i >= 10;
  Writeln('repeat runs once: ' + IntToStr(i));
  i := 0;
  n := 0;
  repeat
    Inc(i);
    if Odd(i) then
      Continue;
    n := n + i;
  until i >= 10;
  Writeln('even sum via Continue: ' + IntToStr(n));
  s := '';
  for i := 1 to 3 do
  begin
    j := 0;
    while True do
    begin
      Inc(j);
      if j > i then
        Break;
      s := s + IntToStr(i);
    end;
    s := s + '|';
  end;
  Writeln('nested Break: ' + s);
  i := 0;
  n := 0;
  while i < 10 do
  begin
    Inc(i);
    if i mod 3 <> 0 then
      Continue;
    n := n + i;
  end;
  Writeln('multiples of 3: ' + IntToStr(n));
  i := 1;
  repeat
    i := i * 2
  until i > 1000;
  Writeln('first power of two over 1000: ' + IntToStr(i));
end.
