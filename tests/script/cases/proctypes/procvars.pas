{ Procedural types: variables holding @Routine, calls through them,
  Assigned and nil, arrays of them, and passing them as parameters. }
type
  TIntFn = function(x: Integer): Integer;
  TLogProc = procedure(const s: string);

var
  f, g: TIntFn;
  log: TLogProc;
  table: array[0..2] of TIntFn;
  i: Integer;

function Twice(x: Integer): Integer;
begin
  Result := x * 2;
end;

function Square(x: Integer): Integer;
begin
  Result := x * x;
end;

function Negate(x: Integer): Integer;
begin
  Result := -x;
end;

procedure Shout(const s: string);
begin
  Writeln(UpperCase(s) + '!');
end;

function Apply(fn: TIntFn; x: Integer): Integer;
begin
  Result := fn(x);
end;

function Compose(const Name: string): TIntFn;
begin
  if Name = 'square' then
    Result := @Square
  else
    Result := @Twice;
end;

begin
  f := @Twice;
  Writeln('f(21) = ' + IntToStr(f(21)));
  g := f;
  f := @Square;
  Writeln('g(5) = ' + IntToStr(g(5)) + ', f(5) = ' + IntToStr(f(5)));
  Writeln('Apply(Negate, 9) = ' + IntToStr(Apply(@Negate, 9)));
  Writeln('Apply(f, 9) = ' + IntToStr(Apply(f, 9)));
  table[0] := @Twice;
  table[1] := @Square;
  table[2] := @Negate;
  for i := 0 to 2 do
    Writeln('table[' + IntToStr(i) + '](7) = ' + IntToStr(table[i](7)));
  f := Compose('square');
  g := Compose('x');
  Writeln('Compose = ' + IntToStr(f(4)) + ' ' + IntToStr(g(4)));
  log := nil;
  if not Assigned(log) then
    Writeln('log is nil');
  log := @Shout;
  if Assigned(log) then
    log('assigned now');
  f := nil;
  if not Assigned(f) then
    Writeln('f is nil again');
end.
