{ Integer array loops: fill 1M elements, then 10 passes that transform
  every element and sum them all. }
const
  N = 1000000;
  Passes = 10;

var
  a: array of Integer;
  i, p: Integer;
  sum: Int64;
begin
  SetLength(a, N);
  for i := 0 to N - 1 do
    a[i] := (i * 7) mod 1000;
  sum := 0;
  for p := 1 to Passes do
  begin
    for i := 0 to N - 1 do
      a[i] := (a[i] * 3 + p) mod 1000003;
    for i := 0 to N - 1 do
      sum := sum + a[i];
  end;
  Writeln(IntToStr(sum));
end.
