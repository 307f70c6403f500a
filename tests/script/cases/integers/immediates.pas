{ Arithmetic and comparisons with a constant operand, including constants at
  the ends of the 32-bit range and operands of every integer width. }
var
  i, n: Integer;
  c: Cardinal;
  b: Byte;
  x: Int64;
  s: string;

function Sign(v: Int64): string;
begin
  if v < 0 then
    Result := 'neg'
  else if 0 < v then
    Result := 'pos'
  else
    Result := 'zero';
end;

begin
  i := 2147483647;
  Writeln('wrap add: ' + IntToStr(i + 1));
  i := -2147483648;
  Writeln('wrap sub: ' + IntToStr(i - 1));
  Writeln('minus min: ' + IntToStr(i - (-2147483647 - 1)));
  i := 65536;
  Writeln('wrap mul: ' + IntToStr(i * 65536) + ' ' + IntToStr(3 * i));
  i := -17;
  Writeln('div: ' + IntToStr(i div 5) + ' ' + IntToStr(i div -5) + ' ' + IntToStr(i div 1));
  Writeln('mod: ' + IntToStr(i mod 5) + ' ' + IntToStr(i mod -5) + ' ' + IntToStr(i mod 1));
  i := -2147483648;
  try
    Writeln('min div -1: ' + IntToStr(i div -1));
  except
    on E: Exception do Writeln('min div -1: ' + E.ClassName);
  end;
  Writeln('min mod -1: ' + IntToStr(i mod -1));
  x := -9223372036854775807 - 1;
  Writeln('Int64 min div 2: ' + IntToStr(x div 2) + ', mod 7: ' + IntToStr(x mod 7));
  Writeln('Int64 add: ' + IntToStr(x + 5) + ' ' + IntToStr(x * 1));
  c := 4000000000;
  Writeln('Cardinal: ' + IntToStr(c + 1) + ' ' + IntToStr(c div 3) + ' ' + IntToStr(c mod 1000));
  if c > 2000000000 then
    Writeln('Cardinal above the Integer range compares as unsigned');
  b := 250;
  Writeln('Byte: ' + IntToStr(b + 10) + ' ' + IntToStr(b * 2) + ' ' + IntToStr(b mod 7));
  Writeln('signs: ' + Sign(-3) + ' ' + Sign(0) + ' ' + Sign(9));
  s := '';
  n := 0;
  for i := -3 to 3 do
  begin
    if i = 0 then s := s + '=';
    if i <> 0 then s := s + '#';
    if i <= -2 then s := s + 'l';
    if i >= 2 then s := s + 'g';
    if -1 > i then s := s + 'L';
    if 1 <= i then s := s + 'G';
    if 2 = i then Inc(n);
  end;
  Writeln('compares: ' + s + ' ' + IntToStr(n));
  i := 0;
  while i < 1000 do
    i := i + 7;
  Writeln('while: ' + IntToStr(i));
  x := 5000000000;
  if x > 2147483647 then
    Writeln('Int64 beyond the Integer range');
end.
