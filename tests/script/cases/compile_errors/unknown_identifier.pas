{ A name that was never declared. }
var
  x: Integer;
begin
  x := y + 1;
  Writeln(IntToStr(x));
end.
