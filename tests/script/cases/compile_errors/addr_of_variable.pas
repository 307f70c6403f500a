{ @ of a variable that holds no procedural value. }
var
  n: Integer;
begin
  if @n <> nil then Writeln('set');
end.
