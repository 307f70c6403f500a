{ An exception raised by the script and caught nowhere ends the run with
  its own text. }
procedure Check(n: Integer);
begin
  if n > 2 then
    RaiseException(erCustomError, 'n is too big: ' + IntToStr(n));
  Writeln('n = ' + IntToStr(n));
end;

var
  i: Integer;
begin
  for i := 1 to 5 do
    Check(i);
  Writeln('not reached');
end.
