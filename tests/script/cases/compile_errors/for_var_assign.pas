var I, Sum: Integer;
begin
  Sum := 0;
  for I := 1 to 3 do
  begin
    Sum := Sum + I;
    I := 5;
  end;
end.
