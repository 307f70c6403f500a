{ and/or/xor/not on integers are bitwise; shr on a signed 32-bit value is a
  logical shift of its 32 bits. }
var
  i, j: Integer;
  c: Cardinal;
begin
  i := 12;
  j := 10;
  Writeln('12 and 10 = ' + IntToStr(i and j));
  Writeln('12 or 10 = ' + IntToStr(i or j));
  Writeln('12 xor 10 = ' + IntToStr(i xor j));
  Writeln('not 12 = ' + IntToStr(not i));
  i := 0;
  Writeln('not 0 = ' + IntToStr(not i));
  c := 0;
  c := not c;
  Writeln('Cardinal not 0 = ' + IntToStr(c));
  i := 1;
  Writeln('1 shl 31 = ' + IntToStr(i shl 31));
  i := -8;
  Writeln('-8 shr 1 = ' + IntToStr(i shr 1));
  Writeln('-8 shr 28 = ' + IntToStr(i shr 28));
  i := $FF;
  Writeln('$FF shl 4 = ' + IntToStr(i shl 4));
  Writeln('$7FFFFFFF = ' + IntToStr($7FFFFFFF));
  Writeln('$10 + 1 = ' + IntToStr($10 + 1));
end.
