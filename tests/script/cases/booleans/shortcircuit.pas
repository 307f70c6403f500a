{ and/or on Booleans stop at the left operand when it decides the result;
  the right operand's side effects do not happen then. }
var
  calls: Integer;
  x: Integer;

function Probe(Value: Boolean; const Name: string): Boolean;
begin
  Inc(calls);
  Writeln('  probe ' + Name);
  Result := Value;
end;

begin
  calls := 0;
  Writeln('False and ...');
  if Probe(False, 'a') and Probe(True, 'b') then
    Writeln('  yes')
  else
    Writeln('  no');
  Writeln('True or ...');
  if Probe(True, 'c') or Probe(False, 'd') then
    Writeln('  yes');
  Writeln('True and ...');
  if Probe(True, 'e') and Probe(False, 'f') then
    Writeln('  yes')
  else
    Writeln('  no');
  Writeln('False or ...');
  if Probe(False, 'g') or Probe(True, 'h') then
    Writeln('  yes');
  Writeln('calls = ' + IntToStr(calls));
  x := 0;
  if (x <> 0) and (10 div x > 1) then
    Writeln('divided')
  else
    Writeln('guarded division skipped');
  if (x = 0) or (10 div x > 1) then
    Writeln('guarded division skipped again');
  Writeln('xor evaluates both:');
  if Probe(True, 'i') xor Probe(True, 'j') then
    Writeln('  yes')
  else
    Writeln('  no');
  Writeln('not False and True = ' + IntToStr(Ord(not False and True)));
end.
