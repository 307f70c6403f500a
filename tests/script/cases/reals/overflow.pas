{ A Double result beyond the finite range raises EOverflow; a result too
  small to hold becomes 0 without an error. }
var
  d, e: Double;

begin
  d := 1e300;
  try
    e := d * d;
    Writeln('1e300 * 1e300: no error');
  except
    on E: Exception do Writeln('1e300 * 1e300: ' + E.ClassName);
  end;
  try
    e := -d * d;
    Writeln('-1e300 * 1e300: no error');
  except
    on E: Exception do Writeln('-1e300 * 1e300: ' + E.ClassName);
  end;
  e := 1.5e308;
  try
    e := e + e;
    Writeln('sum: no error');
  except
    on E: Exception do Writeln('sum: ' + E.ClassName);
  end;
  e := 1;
  d := 1e-300;
  e := d * d;
  Writeln('1e-300 * 1e-300: ' + FloatToStr(e));
  Writeln('still running: ' + FloatToStr(d * 2));
end.
