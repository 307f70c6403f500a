{ A call with more arguments than the routine has parameters. }
function Twice(n: Integer): Integer;
begin
  Result := n * 2;
end;

begin
  Writeln('before');
  Writeln(IntToStr(Twice(1, 2)));
end.
