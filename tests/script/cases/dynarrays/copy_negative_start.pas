{ Copy of a dynamic array: a start before the first element shortens the
  count by as many elements; a start past the end or a count below one
  gives an empty array. }
var
  a, b: array of Integer;
  i: Integer;

function J(const x: array of Integer): string;
var
  k: Integer;
begin
  Result := IntToStr(Length(x)) + ':';
  for k := 0 to High(x) do
    Result := Result + ' ' + IntToStr(x[k]);
end;

begin
  SetLength(a, 5);
  for i := 0 to 4 do
    a[i] := i * 10;
  b := Copy(a, -2, 3);
  Writeln('start -2 count 3: ' + J(b));
  b := Copy(a, -3, 3);
  Writeln('start -3 count 3: ' + J(b));
  b := Copy(a, -1, 10);
  Writeln('start -1 count 10: ' + J(b));
  b := Copy(a, 3, 10);
  Writeln('start 3 count 10: ' + J(b));
  b := Copy(a, 6, 1);
  Writeln('start 6 count 1: ' + J(b));
  b := Copy(a, 2, -1);
  Writeln('start 2 count -1: ' + J(b));
  Writeln('source: ' + J(a));
end.
