{ Labels and goto, forward and backward, inside a routine and the main
  block. }
label
  again, done;
var
  n: Integer;

function FirstOver(limit: Integer): Integer;
label
  found;
var
  i: Integer;
begin
  Result := -1;
  for i := 1 to 100 do
    if i * i > limit then
    begin
      Result := i;
      goto found;
    end;
  Writeln('not found');
found:
  Writeln('FirstOver(' + IntToStr(limit) + ') = ' + IntToStr(Result));
end;

begin
  n := 0;
again:
  Inc(n);
  if n < 3 then
  begin
    Writeln('pass ' + IntToStr(n));
    goto again;
  end;
  FirstOver(50);
  if n = 3 then
    goto done;
  Writeln('skipped');
done:
  Writeln('done with n = ' + IntToStr(n));
end.
