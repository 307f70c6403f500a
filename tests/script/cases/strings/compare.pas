{ String comparison is by character codes, case-sensitive; a prefix sorts
  first. }
procedure C(const a, b: string);
var
  r: string;
begin
  if a < b then
    r := '<'
  else if a > b then
    r := '>'
  else
    r := '=';
  if a = b then
    r := r + ' equal'
  else
    r := r + ' different';
  Writeln('''' + a + ''' ' + r + ' ''' + b + '''');
end;

begin
  C('abc', 'abd');
  C('abc', 'abcd');
  C('B', 'a');
  C('', 'a');
  C('', '');
  C('abc', 'ABC');
  C('10', '9');
  C('a' + 'b', 'ab');
  if 'abc' <= 'abc' then
    Writeln('<= holds for equal strings');
  if 'b' >= 'abc' then
    Writeln('>= compares the first character first');
  if 'x' = 'x' + '' then
    Writeln('concatenating the empty string changes nothing');
end.
