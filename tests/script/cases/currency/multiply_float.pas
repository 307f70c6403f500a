{ Currency times a Double variable: the ten-thousandths are multiplied by
  the Double and rounded once, half to even, as Delphi does. }
var
  a, c: Currency;
  d: Double;
  v: Variant;

function S(v: Variant): string;
begin
  Result := v;
end;

begin
  a := 123.4567;
  d := 0.5;
  c := a * d;
  v := c;
  Writeln('123.4567 * d: ' + S(v));
  c := d * a;
  v := c;
  Writeln('d * 123.4567: ' + S(v));
  c := -a * d;
  v := c;
  Writeln('-123.4567 * d: ' + S(v));
  a := 0.0025;
  c := a * d;
  v := c;
  Writeln('0.0025 * d (half to even, down): ' + S(v));
  a := 0.0015;
  c := a * d;
  v := c;
  Writeln('0.0015 * d (half to even, up): ' + S(v));
  a := 100;
  d := 1.23456;
  c := a * d;
  v := c;
  Writeln('100 * 1.23456 (not rounded first): ' + S(v));
end.
