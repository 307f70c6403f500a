type TA = array[0..1] of Integer;
var A: TA; B: array[0..1] of Integer;
begin
  B[0] := 1;
  A := B;
end.
