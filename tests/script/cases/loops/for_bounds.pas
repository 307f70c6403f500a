{ The bounds of a for loop are evaluated once, before the first pass;
  changing the variables they came from does not change the count. }
var
  i, n, calls: Integer;
  c: Char;

function Limit: Integer;
begin
  Inc(calls);
  Result := 3;
end;

begin
  n := 3;
  for i := 1 to n do
  begin
    n := 10;
    Writeln('pass ' + IntToStr(i) + ', n = ' + IntToStr(n));
  end;
  calls := 0;
  for i := 1 to Limit do
    ;
  Writeln('Limit called ' + IntToStr(calls) + ' time(s)');
  for i := 3 downto 1 do
    Writeln('downto ' + IntToStr(i));
  n := 0;
  for i := 1 to 0 do
    Inc(n);
  Writeln('1 to 0 runs ' + IntToStr(n) + ' times');
  for i := 0 downto 1 do
    Inc(n);
  Writeln('0 downto 1 runs ' + IntToStr(n) + ' times');
  for i := 5 to 5 do
    Writeln('5 to 5 runs once');
  n := 0;
  for c := 'a' to 'e' do
    n := n + Ord(c) - Ord('a');
  Writeln('char loop sum ' + IntToStr(n));
  n := 0;
  for i := -2 to 2 do
    n := n + i * i;
  Writeln('negative bounds sum ' + IntToStr(n));
end.
