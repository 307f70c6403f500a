{ A variable of a type that was never declared. }
var
  x: TMissing;
begin
  Writeln('x');
end.
