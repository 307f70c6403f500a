{ The same name declared twice in one scope, in another letter case. }
var
  a: Integer;
  A: string;
begin
  Writeln('x');
end.
