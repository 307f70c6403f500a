{ div truncates toward zero; mod takes the sign of the dividend. }
var
  a, b: Integer;
  x, y: Int64;

procedure Show(a, b: Integer);
begin
  Writeln(IntToStr(a) + ' div ' + IntToStr(b) + ' = ' + IntToStr(a div b) +
    ', mod = ' + IntToStr(a mod b));
end;

begin
  Show(7, 2);
  Show(-7, 2);
  Show(7, -2);
  Show(-7, -2);
  Show(6, 3);
  Show(-6, 3);
  Show(0, -5);
  Show(1, 5);
  a := -7;
  b := 2;
  Writeln('constants: ' + IntToStr(-7 div 2) + ' ' + IntToStr(-7 mod 2));
  Writeln('check a = (a div b) * b + a mod b: ' + IntToStr((a div b) * b + a mod b));
  x := -10000000000;
  y := 3;
  Writeln('Int64: ' + IntToStr(x div y) + ' ' + IntToStr(x mod y));
  x := 10000000000;
  y := -7;
  Writeln('Int64: ' + IntToStr(x div y) + ' ' + IntToStr(x mod y));
end.
