{ 32-bit signed and unsigned arithmetic wraps like the machine types. }
var
  i, j: Integer;
  c: Cardinal;
begin
  i := 2147483647;
  i := i + 1;
  Writeln('max + 1 = ' + IntToStr(i));
  i := i - 1;
  Writeln('min - 1 = ' + IntToStr(i));
  i := 65536;
  j := i * i;
  Writeln('65536 * 65536 = ' + IntToStr(j));
  i := 100000;
  j := i * 100000;
  Writeln('100000 * 100000 = ' + IntToStr(j));
  i := -2147483647 - 1;
  i := -i;
  Writeln('-min = ' + IntToStr(i));
  j := 2147483647;
  Inc(j);
  Writeln('Inc(max) = ' + IntToStr(j));
  Dec(j, 2);
  Writeln('Dec(min, 2) = ' + IntToStr(j));
  c := 0;
  c := c - 1;
  Writeln('Cardinal 0 - 1 = ' + IntToStr(c));
  c := c + 1;
  Writeln('Cardinal max + 1 = ' + IntToStr(c));
  c := 3000000000;
  c := c * 2;
  Writeln('Cardinal 3e9 * 2 = ' + IntToStr(c));
end.
