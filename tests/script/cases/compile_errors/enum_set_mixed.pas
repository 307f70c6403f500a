type TFruit = (Apple, Pear); TColor = (Red, Green);
var S: set of TFruit;
begin
  S := [Apple, Green];
end.
