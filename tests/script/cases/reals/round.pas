{ Round goes half to even; Trunc and Int cut toward zero. }
procedure R(x: Double);
begin
  Writeln('Round(' + FloatToStr(x) + ') = ' + IntToStr(Round(x)) +
    ', Trunc = ' + IntToStr(Trunc(x)) + ', Int = ' + FloatToStr(Int(x)));
end;

begin
  R(2.5);
  R(3.5);
  R(-2.5);
  R(-3.5);
  R(0.5);
  R(1.5);
  R(2.6);
  R(-2.4);
  R(2.9);
  R(-2.9);
  R(0.49);
  Writeln('Round(-0.5) = ' + IntToStr(Round(-0.5)) + ', Round(-1.5) = ' + IntToStr(Round(-1.5)));
  Writeln('Round(1e10) = ' + IntToStr(Round(1e10)));
  Writeln('Trunc(-1e10 - 0.5) = ' + IntToStr(Trunc(-1e10 - 0.5)));
end.
