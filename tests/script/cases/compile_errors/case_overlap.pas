var I: Integer;
begin
  I := 1;
  case I of
    0..5: Writeln('small');
    3: Writeln('three');
  end;
end.
