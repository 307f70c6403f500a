type TFruit = (Apple, Pear);
var S: set of TFruit;
begin
  S := [Apple];
  if 1 in S then Writeln('in');
end.
