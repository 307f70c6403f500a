{ Break with no loop around it. }
begin
  if True then
    Break;
  Writeln('x');
end.
