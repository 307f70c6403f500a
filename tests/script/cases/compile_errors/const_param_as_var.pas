procedure Bump(var N: Integer);
begin
  N := N + 1;
end;

procedure Show(const X: Integer);
begin
  Bump(X);
end;

begin
  Show(1);
end.
