procedure Clear(const A: array of Integer);
begin
  A[0] := 0;
end;

var V: array of Integer;
begin
  SetLength(V, 1);
  Clear(V);
end.
