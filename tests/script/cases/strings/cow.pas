{ Strings are values: changing one variable, even by index or through a var
  parameter, never shows in another that was assigned from it. }
var
  s, t, u: string;

procedure Change(x: string);
begin
  x[1] := 'Z';
  Writeln('  inside: ' + x);
end;

procedure ChangeVar(var x: string);
begin
  x[1] := 'V';
end;

begin
  s := 'hello';
  t := s;
  t[1] := 'J';
  Writeln('s=' + s + ' t=' + t);
  u := s;
  u := u + '!';
  Writeln('s=' + s + ' u=' + u);
  Change(s);
  Writeln('after value param: ' + s);
  ChangeVar(s);
  Writeln('after var param: ' + s + ', t=' + t + ', u=' + u);
  t := s;
  Delete(t, 1, 2);
  Insert('>>', s, 1);
  Writeln('s=' + s + ' t=' + t);
  s := 'abc';
  t := s;
  SetLength(t, 2);
  Writeln('s=' + s + ' t=' + t);
end.
