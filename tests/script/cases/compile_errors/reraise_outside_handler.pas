var
  i: Integer;
begin
  i := 1;
  if i > 0 then raise;
end.
