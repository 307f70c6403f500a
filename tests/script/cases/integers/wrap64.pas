{ Int64 wraps at 64 bits; 32-bit operands stay 32-bit until assigned. }
var
  k, m: Int64;
  i: Integer;
begin
  k := 9223372036854775807;
  k := k + 1;
  Writeln('max + 1 = ' + IntToStr(k));
  k := k - 1;
  Writeln('min - 1 = ' + IntToStr(k));
  k := 4294967296;
  m := k * k;
  Writeln('2^32 * 2^32 = ' + IntToStr(m));
  k := 3037000500;
  m := k * k;
  Writeln('3037000500^2 = ' + IntToStr(m));
  i := 65536;
  k := Int64(i) * i;
  Writeln('Int64(65536) * 65536 = ' + IntToStr(k));
  k := 1;
  k := k shl 40;
  Writeln('1 shl 40 = ' + IntToStr(k));
  k := -1;
  Writeln('-1 and $FFFFFFFF = ' + IntToStr(k and $FFFFFFFF));
  k := 5000000000;
  i := k;
  Writeln('Integer(5000000000) = ' + IntToStr(i));
end.
