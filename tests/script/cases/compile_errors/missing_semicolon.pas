{ Two statements without a semicolon between them. }
begin
  Writeln('a')
  Writeln('b');
end.
