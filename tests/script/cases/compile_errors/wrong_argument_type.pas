{ An argument of the wrong type to a system routine. }
begin
  Writeln('before');
  Writeln(IntToStr('12'));
end.
