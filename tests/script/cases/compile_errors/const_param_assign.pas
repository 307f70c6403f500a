procedure Show(const X: Integer);
begin
  X := 9;
end;

begin
  Show(1);
end.
