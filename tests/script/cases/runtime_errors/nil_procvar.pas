{ Calling a procedural variable that holds nil is a runtime error. }
type
  TFn = function(x: Integer): Integer;

var
  f: TFn;
  r: Integer;
begin
  f := nil;
  Writeln('calling nil');
  r := f(1);
  Writeln('not reached ' + IntToStr(r));
end.
