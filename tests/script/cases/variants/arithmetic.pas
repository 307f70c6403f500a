{ Variant operators pick the operation from what the operands hold. }
function VS(const x: Variant): string;
begin
  Result := x;
end;

var
  a, b, r: Variant;
  i: Integer;
begin
  a := 7;
  b := 2;
  r := a + b;
  Writeln('7 + 2 = ' + VS(r));
  r := a / b;
  Writeln('7 / 2 = ' + VS(r));
  r := a div b;
  Writeln('7 div 2 = ' + VS(r));
  r := a mod b;
  Writeln('7 mod 2 = ' + VS(r));
  r := a * 1.5;
  Writeln('7 * 1.5 = ' + VS(r));
  a := 'abc';
  b := 'def';
  r := a + b;
  Writeln('string + string = ' + VS(r));
  a := '12';
  b := 3;
  r := a + b;
  Writeln('''12'' + 3 = ' + VS(r));
  r := a * b;
  Writeln('''12'' * 3 = ' + VS(r));
  a := 'x';
  r := a + 'y';
  Writeln('variant + literal = ' + VS(r));
  a := 10;
  i := 5;
  r := a - i;
  Writeln('variant - integer = ' + VS(r));
  if a > i then
    Writeln('10 > 5 as variants');
  a := 'abc';
  if a = 'abc' then
    Writeln('variant string equals literal');
  a := 2;
  b := 2.0;
  if a = b then
    Writeln('2 = 2.0');
  a := -a;
  Writeln('negated: ' + VS(a));
  a := Null;
  r := a + 1;
  if VarIsNull(r) then
    Writeln('Null + 1 is Null');
  a := True;
  b := False;
  r := a and b;
  Writeln('True and False = ' + VS(r));
  r := a or b;
  Writeln('True or False = ' + VS(r));
end.
