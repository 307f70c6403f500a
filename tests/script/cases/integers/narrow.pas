{ Assigning to a narrower type keeps the low bits; arithmetic on narrow
  operands is done in Integer before the assignment narrows it. }
var
  b: Byte;
  w: Word;
  si: ShortInt;
  sm: SmallInt;
  i: Integer;
begin
  b := 255;
  b := b + 1;
  Writeln('Byte 255 + 1 = ' + IntToStr(b));
  b := b - 1;
  Writeln('Byte 0 - 1 = ' + IntToStr(b));
  i := 300;
  b := i;
  Writeln('Byte := 300 -> ' + IntToStr(b));
  i := -1;
  b := i;
  Writeln('Byte := -1 -> ' + IntToStr(b));
  i := 70000;
  w := i;
  Writeln('Word := 70000 -> ' + IntToStr(w));
  i := 200;
  si := i;
  Writeln('ShortInt := 200 -> ' + IntToStr(si));
  i := -129;
  si := i;
  Writeln('ShortInt := -129 -> ' + IntToStr(si));
  i := 40000;
  sm := i;
  Writeln('SmallInt := 40000 -> ' + IntToStr(sm));
  w := 0;
  Dec(w);
  Writeln('Dec(Word 0) = ' + IntToStr(w));
  b := 255;
  Inc(b);
  Writeln('Inc(Byte 255) = ' + IntToStr(b));
  b := 200;
  if b + 100 > 255 then
    Writeln('Byte 200 + 100 compares as 300')
  else
    Writeln('Byte 200 + 100 wrapped before the comparison');
  b := 200;
  i := b * 2;
  Writeln('Integer := Byte 200 * 2 -> ' + IntToStr(i));
  si := -128;
  i := -si;
  Writeln('Integer := -ShortInt(-128) -> ' + IntToStr(i));
end.
