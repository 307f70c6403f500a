{ A forward declaration whose body never comes. }
procedure Later(n: Integer); forward;

begin
  Later(1);
end.
