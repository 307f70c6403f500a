{ Writing past the end of a dynamic array is a runtime error, not a write
  into someone else's memory. }
var
  a: array of Integer;
  i: Integer;
begin
  SetLength(a, 3);
  for i := 0 to 2 do
    a[i] := i;
  Writeln('filled');
  i := 3;
  a[i] := 99;
  Writeln('not reached');
end.
