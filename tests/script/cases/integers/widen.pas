{ An expression of Integer operands is computed in 32 bits, even when its
  result goes to an Int64: the overflow happens before the widening. }
var
  i, j: Integer;
  k: Int64;
begin
  i := 65536;
  k := i * i;
  Writeln('Int64 := 65536 * 65536 -> ' + IntToStr(k));
  i := 2147483647;
  k := i + 1;
  Writeln('Int64 := max + 1 -> ' + IntToStr(k));
  j := 2;
  k := i * j;
  Writeln('Int64 := max * 2 -> ' + IntToStr(k));
  k := Int64(i) + 1;
  Writeln('Int64 := Int64(max) + 1 -> ' + IntToStr(k));
end.
