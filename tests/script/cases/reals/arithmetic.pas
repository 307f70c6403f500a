{ Real arithmetic: mixing with integers, the math routines, comparisons,
  and Currency's exact four decimals. }
var
  d, e: Double;
  i: Integer;
  c, c2: Currency;
begin
  i := 7;
  d := i / 2;
  Writeln('7 / 2 = ' + FloatToStr(d));
  d := i;
  Writeln('Double := Integer: ' + FloatToStr(d + 0.25));
  Writeln('Abs(-2.5) = ' + FloatToStr(Abs(-2.5)) + ', Abs(-3) = ' + FloatToStr(Abs(-3)));
  Writeln('Sqrt(16) = ' + FloatToStr(Sqrt(16)) + ', Sqrt(2)^2 = ' + FloatToStr(Sqrt(2) * Sqrt(2)));
  Writeln('Sin(0) = ' + FloatToStr(Sin(0)) + ', Cos(0) = ' + FloatToStr(Cos(0)));
  Writeln('Sin(Pi / 2) = ' + FloatToStr(Sin(Pi / 2)) + ', Cos(Pi) = ' + FloatToStr(Cos(Pi)));
  Writeln('Round(Sin(Pi / 6) * 1000) = ' + IntToStr(Round(Sin(Pi / 6) * 1000)));
  d := 0.1;
  e := d * 3;
  if e <> 0.3 then
    Writeln('0.1 * 3 <> 0.3 in binary');
  if Abs(e - 0.3) < 1e-12 then
    Writeln('but close');
  c := 0.1;
  c2 := 0.2;
  c := c + c2;
  if c = 0.3 then
    Writeln('Currency 0.1 + 0.2 = 0.3 exactly');
  c := 10;
  c := c / 3;
  Writeln('Currency 10 / 3 = ' + FloatToStr(c));
  c := 1.23456;
  Writeln('Currency keeps four decimals: ' + FloatToStr(c));
  c := -2.5;
  Writeln('Round(Currency -2.5) = ' + IntToStr(Round(c)));
  Writeln('Odd(7) = ' + IntToStr(Ord(Odd(7))) + ', Odd(-2) = ' + IntToStr(Ord(Odd(-2))));
end.
