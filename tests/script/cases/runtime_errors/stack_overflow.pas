{ Recursion without end is stopped as a runtime error before it can
  exhaust the host's stack. }
function Deep(n: Integer): Integer;
begin
  Result := Deep(n + 1) + 1;
end;

begin
  Writeln('going deep');
  Writeln(IntToStr(Deep(0)));
end.
