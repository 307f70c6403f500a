{ A float constant beside a Currency value is taken as Currency, so the
  product is rounded on the scaled value, half to even, as Delphi does. }
var
  a, b, c: Currency;
  v: Variant;

function S(v: Variant): string;
begin
  Result := v;
end;

begin
  a := 0.0005;
  b := 0.5;
  c := a * b;
  v := c;
  Writeln('0.0005 * 0.5 (variables): ' + S(v));
  c := a * 0.5;
  v := c;
  Writeln('0.0005 * 0.5 (constant): ' + S(v));
  a := 123.4567;
  c := a * 0.5;
  v := c;
  Writeln('123.4567 * 0.5: ' + S(v));
  c := 0.5 * a;
  v := c;
  Writeln('0.5 * 123.4567: ' + S(v));
  c := -a * 0.5;
  v := c;
  Writeln('-123.4567 * 0.5: ' + S(v));
  a := 0.0015;
  c := a * 0.5;
  v := c;
  Writeln('0.0015 * 0.5: ' + S(v));
  a := 100;
  c := a * 0.00015;
  v := c;
  Writeln('100 * 0.00015 (constant to 0.0002): ' + S(v));
  c := a * 1.23456;
  v := c;
  Writeln('100 * 1.23456: ' + S(v));
  c := a / 3.0;
  v := c;
  Writeln('100 / 3.0: ' + S(v));
  c := a + 0.00005;
  v := c;
  Writeln('100 + 0.00005: ' + S(v));
end.
