{ Variables declared together share their anonymous array type, so one can
  be assigned to the other; the copy is a value of its own. }
var
  a, b: array[0..1] of Integer;
begin
  a[0] := 1;
  a[1] := 2;
  b := a;
  a[0] := 9;
  Writeln('b = ' + IntToStr(b[0]) + ' ' + IntToStr(b[1]));
  Writeln('a[0] = ' + IntToStr(a[0]));
end.
