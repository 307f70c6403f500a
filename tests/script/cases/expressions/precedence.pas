{ Delphi's four precedence levels: unary (not, -), multiplying (* / div
  mod and shl shr), adding (+ - or xor), comparing; left to right within a
  level. }
var
  a, b: Integer;
  t, f: Boolean;
begin
  Writeln('2 + 3 * 4 = ' + IntToStr(2 + 3 * 4));
  Writeln('(2 + 3) * 4 = ' + IntToStr((2 + 3) * 4));
  Writeln('10 - 2 - 3 = ' + IntToStr(10 - 2 - 3));
  Writeln('100 div 10 div 5 = ' + IntToStr(100 div 10 div 5));
  Writeln('2 * 3 mod 4 = ' + IntToStr(2 * 3 mod 4));
  Writeln('-2 * 3 = ' + IntToStr(-2 * 3));
  Writeln('- 2 - -3 = ' + IntToStr(- 2 - -3));
  Writeln('1 shl 2 + 1 = ' + IntToStr(1 shl 2 + 1));
  Writeln('7 and 3 + 1 = ' + IntToStr(7 and 3 + 1));
  Writeln('1 or 2 * 2 = ' + IntToStr(1 or 2 * 2));
  Writeln('6 xor 3 and 1 = ' + IntToStr(6 xor 3 and 1));
  Writeln('not 0 and 5 = ' + IntToStr(not 0 and 5));
  a := 3;
  b := 4;
  t := True;
  f := False;
  if (a < b) and (b < 10) then
    Writeln('parenthesised comparisons');
  if not f and t then
    Writeln('not binds tighter than and');
  if not (f and t) = t then
    Writeln('not (..) = t');
  if t or f and f then
    Writeln('and binds tighter than or');
  if (a = 3) = t then
    Writeln('Boolean compared with Boolean');
  Writeln('7 / 2 * 2 = ' + FloatToStr(7 / 2 * 2));
  Writeln('2 + 3.5 = ' + FloatToStr(2 + 3.5));
  Writeln('1 + 2 * 3 - 4 div 2 = ' + IntToStr(1 + 2 * 3 - 4 div 2));
end.
