{ Static arrays are values like records; bounds may be any ordinal range. }
type
  TRow = array[1..3] of Integer;
  TGrid = array[0..1, 0..2] of Integer;
  TLetters = array['a'..'e'] of Integer;

var
  r1, r2: TRow;
  g1, g2: TGrid;
  letters: TLetters;
  neg: array[-2..2] of string;
  i, j: Integer;
  c: Char;

procedure Bump(r: TRow);
begin
  r[1] := 100;
end;

procedure BumpVar(var r: TRow);
begin
  r[1] := 100;
end;

function RowText(const r: TRow): string;
var
  i: Integer;
begin
  Result := IntToStr(r[Low(r)]);
  for i := Low(r) + 1 to High(r) do
    Result := Result + ' ' + IntToStr(r[i]);
end;

begin
  for i := 1 to 3 do
    r1[i] := i * 10;
  r2 := r1;
  r2[2] := -1;
  Writeln('r1 = ' + RowText(r1));
  Writeln('r2 = ' + RowText(r2));
  Bump(r1);
  Writeln('after value param: ' + RowText(r1));
  BumpVar(r1);
  Writeln('after var param: ' + RowText(r1));
  for i := 0 to 1 do
    for j := 0 to 2 do
      g1[i, j] := i * 3 + j;
  g2 := g1;
  g2[1][2] := 42;
  Writeln('g1[1,2] = ' + IntToStr(g1[1, 2]) + ', g2[1,2] = ' + IntToStr(g2[1, 2]));
  for c := 'a' to 'e' do
    letters[c] := Ord(c) - Ord('a');
  Writeln('letters[d] = ' + IntToStr(letters['d']));
  for i := -2 to 2 do
    neg[i] := IntToStr(i * i);
  Writeln('neg[-2] = ' + neg[-2] + ', neg[0] = ' + neg[0]);
  Writeln('Low/High: ' + IntToStr(Low(neg)) + ' ' + IntToStr(High(neg)) + ' ' +
    IntToStr(Length(neg)));
end.
