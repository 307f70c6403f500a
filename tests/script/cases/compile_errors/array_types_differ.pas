type TA = array[0..1] of Integer;
  TB = array[0..1] of Integer;
var A: TA; B: TB;
begin
  B[0] := 1;
  A := B;
end.
