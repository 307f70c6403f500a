{ Variants take any simple value and convert on use; VarType reports what
  they hold. }
function VS(const x: Variant): string;
begin
  Result := x;
end;

var
  v, w: Variant;
  i: Integer;
  d: Double;
  b: Boolean;
  s: string;
  ws: WideString;
begin
  Writeln('unassigned: VarType ' + IntToStr(VarType(v)) + ', VarIsEmpty ' + IntToStr(Ord(VarIsEmpty(v))));
  i := 42;
  v := i;
  Writeln('integer: ' + IntToStr(VarType(v)) + ' ' + VS(v));
  d := 2.5;
  v := d;
  Writeln('double: ' + IntToStr(VarType(v)) + ' ' + VS(v));
  b := True;
  v := b;
  Writeln('boolean: ' + IntToStr(VarType(v)));
  s := 'text';
  v := s;
  Writeln('string: ' + IntToStr(VarType(v)) + ' ' + VS(v));
  ws := 'wide';
  v := ws;
  Writeln('widestring: ' + IntToStr(VarType(v)) + ' ' + VS(v));
  v := Null;
  Writeln('null: ' + IntToStr(VarType(v)) + ', VarIsNull ' + IntToStr(Ord(VarIsNull(v))));
  v := Unassigned;
  Writeln('unassigned again: ' + IntToStr(Ord(VarIsEmpty(v))));
  v := '123';
  i := v;
  Writeln('string to integer: ' + IntToStr(i + 1));
  v := '2.75';
  d := v;
  Writeln('string to double: ' + FloatToStr(d * 2));
  v := 7;
  s := v;
  Writeln('integer to string: ' + s + s);
  v := 3.9;
  i := v;
  Writeln('double to integer rounds: ' + IntToStr(i));
  v := 2.5;
  i := v;
  Writeln('2.5 to integer: ' + IntToStr(i));
  v := True;
  s := v;
  Writeln('boolean to string: ' + s);
  v := 0;
  b := v;
  Writeln('0 to boolean: ' + IntToStr(Ord(b)));
  w := v;
  w := 'changed';
  Writeln('copy is independent: ' + VS(v));
end.
