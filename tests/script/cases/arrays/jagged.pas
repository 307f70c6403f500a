{ A dynamic array of dynamic arrays (rows of different lengths), and a
  static array of dynamic arrays. }
type
  TRow = array of Integer;
  TRows = array of TRow;

var
  rows: TRows;
  pair: array[0..1] of TRow;
  i, j, sum: Integer;
  s: string;

begin
  SetLength(rows, 4);
  for i := 0 to 3 do
  begin
    SetLength(rows[i], i + 1);
    for j := 0 to i do
      rows[i][j] := (i + 1) * 10 + j;
  end;
  for i := 0 to High(rows) do
  begin
    s := '';
    for j := 0 to High(rows[i]) do
      s := s + IntToStr(rows[i][j]) + ' ';
    Writeln('row ' + IntToStr(i) + ': ' + Trim(s));
  end;
  rows[0] := rows[3];
  rows[0][0] := -1;
  Writeln('shared row: ' + IntToStr(rows[3][0]));
  SetLength(pair[0], 2);
  pair[1] := pair[0];
  pair[1][1] := 7;
  Writeln('pair[0][1] = ' + IntToStr(pair[0][1]));
  sum := 0;
  for i := 0 to High(rows) do
    sum := sum + Length(rows[i]);
  Writeln('cells ' + IntToStr(sum));
  Writeln('GetArrayLength = ' + IntToStr(GetArrayLength(rows)));
  SetArrayLength(rows, 2);
  Writeln('after SetArrayLength: ' + IntToStr(Length(rows)));
end.
