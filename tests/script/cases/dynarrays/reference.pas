{ Dynamic arrays are references: assignment shares the elements. SetLength
  on a shared array gives the variable its own copy; Copy always copies. }
type
  TInts = array of Integer;

var
  a, b, c: TInts;
  i: Integer;

function Text(const x: TInts): string;
var
  i: Integer;
begin
  Result := '[';
  for i := 0 to Length(x) - 1 do
  begin
    if i > 0 then
      Result := Result + ',';
    Result := Result + IntToStr(x[i]);
  end;
  Result := Result + ']';
end;

procedure Fill(x: TInts);
begin
  x[0] := 77;
end;

begin
  SetLength(a, 3);
  for i := 0 to 2 do
    a[i] := i + 1;
  b := a;
  b[0] := 10;
  Writeln('shared: a=' + Text(a) + ' b=' + Text(b));
  Fill(a);
  Writeln('value param writes through: a=' + Text(a));
  c := Copy(a, 0, Length(a));
  c[1] := 20;
  Writeln('copy: a=' + Text(a) + ' c=' + Text(c));
  SetLength(b, 4);
  b[2] := 30;
  Writeln('after SetLength(b): a=' + Text(a) + ' b=' + Text(b));
  b := a;
  SetLength(b, Length(b));
  b[0] := -1;
  Writeln('SetLength to the same length: a=' + Text(a) + ' b=' + Text(b));
  b := nil;
  Writeln('nil: b=' + Text(b) + ' length ' + IntToStr(Length(b)));
  SetLength(a, 1);
  Writeln('shrunk: a=' + Text(a));
  SetLength(a, 3);
  Writeln('grown, new elements zero: a=' + Text(a));
end.
