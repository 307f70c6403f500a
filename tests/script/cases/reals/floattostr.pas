{ FloatToStr: general format with 15 significant digits, trailing zeros
  dropped, exponent form outside the fixed range. }
var
  d: Double;
  s: Single;
  e: Extended;
begin
  Writeln(FloatToStr(0));
  Writeln(FloatToStr(100));
  Writeln(FloatToStr(-1.5));
  Writeln(FloatToStr(0.1));
  Writeln(FloatToStr(0.1 + 0.2));
  Writeln(FloatToStr(1 / 3));
  Writeln(FloatToStr(2 / 3));
  Writeln(FloatToStr(7 / 2));
  Writeln(FloatToStr(1e15));
  Writeln(FloatToStr(123456789012345));
  Writeln(FloatToStr(1234567890123456));
  Writeln(FloatToStr(1e100));
  Writeln(FloatToStr(0.0001));
  Writeln(FloatToStr(0.000001));
  Writeln(FloatToStr(-2.5e-10));
  Writeln(FloatToStr(Sqrt(2)));
  Writeln(FloatToStr(Pi));
  s := 0.1;
  d := s;
  Writeln('Double := Single 0.1 = ' + FloatToStr(d));
  d := 16777217;
  s := d;
  Writeln('Single := 16777217 -> ' + FloatToStr(s + 0.0));
  e := 10;
  e := e / 4;
  Writeln('Extended 10 / 4 = ' + FloatToStr(e));
end.
