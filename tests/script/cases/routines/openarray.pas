{ Open-array parameters take static arrays, dynamic arrays and array
  constructors; they index from 0 whatever the argument's bounds. }
type
  TInts = array of Integer;

var
  st: array[5..8] of Integer;
  dyn: TInts;
  i: Integer;

function Sum(const a: array of Integer): Integer;
var
  i: Integer;
begin
  Result := 0;
  for i := 0 to High(a) do
    Result := Result + a[i];
end;

function Describe(const a: array of Integer): string;
begin
  Result := 'Length ' + IntToStr(Length(a)) + ', Low ' + IntToStr(Low(a)) +
    ', High ' + IntToStr(High(a));
end;

procedure DoubleAll(var a: array of Integer);
var
  i: Integer;
begin
  for i := Low(a) to High(a) do
    a[i] := a[i] * 2;
end;

function Join(const parts: array of string; const Sep: string): string;
var
  i: Integer;
begin
  Result := '';
  for i := 0 to High(parts) do
  begin
    if i > 0 then
      Result := Result + Sep;
    Result := Result + parts[i];
  end;
end;

begin
  for i := 5 to 8 do
    st[i] := i;
  SetLength(dyn, 3);
  dyn[0] := 100;
  dyn[1] := 200;
  dyn[2] := 300;
  Writeln('static: ' + IntToStr(Sum(st)) + '; ' + Describe(st));
  Writeln('dynamic: ' + IntToStr(Sum(dyn)) + '; ' + Describe(dyn));
  Writeln('constructor: ' + IntToStr(Sum([1, 2, 3, 4])) + '; ' + Describe([7]));
  i := 8;
  Writeln('expressions: ' + IntToStr(Sum([i, i * 2, Length('abc')])));
  Writeln('empty: ' + IntToStr(Sum([])) + '; ' + Describe([]));
  DoubleAll(st);
  DoubleAll(dyn);
  Writeln('doubled: ' + IntToStr(st[5]) + ' ' + IntToStr(st[8]) + ' ' + IntToStr(dyn[2]));
  Writeln(Join(['a', 'b', 'c'], ', '));
  Writeln('[' + Join([], '-') + ']');
end.
