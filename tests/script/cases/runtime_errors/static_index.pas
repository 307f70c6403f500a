{ Reading a static array outside its declared bounds is a runtime error. }
var
  a: array[10..12] of string;
  i: Integer;
  s: string;
begin
  a[10] := 'ten';
  i := 9;
  Writeln('before');
  s := a[i];
  Writeln('not reached ' + s);
end.
