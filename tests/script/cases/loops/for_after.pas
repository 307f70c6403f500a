{ The dialect's for loop tests its variable before each pass and steps it
  after each pass: a loop that runs to its end leaves the variable one step
  past the final value, a loop that never runs leaves the start value, and
  Break leaves the value of the pass it stopped in. Generated task scripts
  rely on this (they step the loop index back after the loop). }
var
  i: Integer;
begin
  for i := 1 to 5 do
    ;
  Writeln('after 1 to 5: ' + IntToStr(i));
  for i := 5 downto 1 do
    ;
  Writeln('after 5 downto 1: ' + IntToStr(i));
  for i := 7 to 3 do
    ;
  Writeln('after 7 to 3: ' + IntToStr(i));
  for i := 1 to 10 do
    if i = 4 then
      Break;
  Writeln('after Break at 4: ' + IntToStr(i));
  for i := 1 to 3 do
    Continue;
  Writeln('after Continue: ' + IntToStr(i));
end.
