procedure Show(X: Integer); forward;

procedure Show(X: string);
begin
  Writeln('shown');
end;

begin
  Show(1);
end.
