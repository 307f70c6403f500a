type TFruit = (Apple, Pear); TColor = (Red, Green);
var F: TFruit; C: TColor;
begin
  F := Apple; C := Red;
  if F = C then Writeln('same');
end.
