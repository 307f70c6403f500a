const Limit = 5;
begin
  Inc(Limit);
end.
