var I: Integer;
begin
  I := 1;
  case I of
    1: Writeln('one');
    2: Writeln('two');
    1: Writeln('one again');
  end;
end.
