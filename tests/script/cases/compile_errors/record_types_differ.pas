type TA = record X: Integer; end;
  TB = record X: Integer; end;
var A: TA; B: TB;
begin
  B.X := 1;
  A := B;
end.
