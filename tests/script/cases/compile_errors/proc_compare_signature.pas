{ Procedural values of different signatures are not comparable. }
type
  TIntFn = function(x: Integer): Integer;
var
  f: TIntFn;

procedure Hello;
begin
end;

begin
  if @f = @Hello then Writeln('same');
end.
