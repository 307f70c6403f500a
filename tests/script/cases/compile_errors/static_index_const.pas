var A: array[1..3] of Integer;
begin
  A[4] := 1;
end.
