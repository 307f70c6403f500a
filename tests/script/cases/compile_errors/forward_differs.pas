procedure Show(X: Integer); forward;

procedure Show(X: string);
begin
  Writeln(X);
end;

begin
  Show(1);
end.
