{ FloatToStr has one Extended parameter: a Single shows the digits of its
  exact binary value, not the shortest text that reads back. }
var
  s: Single;
  d: Double;
begin
  s := 0.1;
  Writeln('Single 0.1 = ' + FloatToStr(s));
  s := 1 / 3;
  Writeln('Single 1/3 = ' + FloatToStr(s));
  s := 2.5;
  Writeln('Single 2.5 = ' + FloatToStr(s));
  d := 0.1;
  s := d;
  if s = d then
    Writeln('Single 0.1 = Double 0.1')
  else
    Writeln('Single 0.1 <> Double 0.1');
end.
