program CurrencyExact;
var
  c, d: Currency;
  v: Variant;
  i: Integer;
  x: Double;
function S(v: Variant): string;
begin
  Result := v;
end;

function B(b: Boolean): string;
begin
  if b then Result := 'True' else Result := 'False';
end;

begin
  c := 922337203685477.5807;
  Writeln('max format: ' + Format('%.4f', [c]));
  v := c;
  Writeln('max variant: ' + S(v));
  c := -922337203685477.5808;
  v := c;
  Writeln('min variant: ' + S(v));
  c := 0;
  for i := 1 to 10000 do
    c := c + 0.0001;
  v := c;
  Writeln('10000 steps of 0.0001: ' + S(v));
  c := 0.1;
  d := 0.2;
  Writeln('0.1 + 0.2 = 0.3: ' + B(c + d = 0.3));
  c := 1;
  d := 3;
  v := c / d;
  Writeln('1/3: ' + S(v));
  v := -c / d;
  Writeln('-1/3: ' + S(v));
  c := 2;
  v := c / d;
  Writeln('2/3: ' + S(v));
  c := 0.0003;
  d := 0.5;
  v := c * d;
  Writeln('0.0003 * 0.5: ' + S(v));
  c := 0.0005;
  v := c * d;
  Writeln('0.0005 * 0.5: ' + S(v));
  c := 123456789012.3456;
  v := c * 3;
  Writeln('times integer: ' + S(v));
  v := c - 123456789012;
  Writeln('minus integer: ' + S(v));
  x := 2.5;
  Writeln('with a Double: ' + FloatToStr(c * 0 + x * 2));
  c := 0.00005;
  v := c;
  Writeln('literal 0.00005: ' + S(v));
  c := 0.00015;
  v := c;
  Writeln('literal 0.00015: ' + S(v));
  x := 0.00025;
  c := x;
  v := c;
  Writeln('double 0.00025: ' + S(v));
  c := 1.5;
  d := 1.50001;
  Writeln('1.5 < 1.50001 as Currency: ' + B(c < d));
  Writeln('compare with integer: ' + B(c > 1));
  c := -7.25;
  v := Abs(c);
  Writeln('abs: ' + S(v));
  v := -c;
  Writeln('negate: ' + S(v));
  Writeln('round: ' + IntToStr(Round(c)));
end.
