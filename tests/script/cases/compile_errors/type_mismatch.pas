{ A string assigned to an Integer variable. }
var
  i: Integer;
begin
  i := 'abc';
  Writeln(IntToStr(i));
end.
