{ A constant on the left of an assignment. }
const
  Limit = 10;

begin
  Limit := 11;
  Writeln(IntToStr(Limit));
end.
