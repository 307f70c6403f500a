{ Value, var, const and out parameters; a var parameter may be an array
  element or a record field, and two var parameters may be one variable. }
type
  TPair = record
    A, B: Integer;
  end;

var
  x, y: Integer;
  arr: array[1..3] of Integer;
  p: TPair;
  s: string;

procedure ByValue(n: Integer);
begin
  n := n * 100;
  Writeln('  by value inside: ' + IntToStr(n));
end;

procedure ByVar(var n: Integer);
begin
  n := n * 100;
end;

procedure Swap(var a, b: Integer);
var
  t: Integer;
begin
  t := a;
  a := b;
  b := t;
end;

procedure Alias(var a, b: Integer);
begin
  a := 1;
  b := 2;
  Writeln('  alias sees a = ' + IntToStr(a));
end;

function Len(const s: string): Integer;
begin
  Result := Length(s);
end;

procedure MakePair(out p: TPair; a, b: Integer);
begin
  p.A := a;
  p.B := b;
end;

procedure Split(const s: string; out Head, Tail: string);
begin
  Head := Copy(s, 1, 1);
  Tail := Copy(s, 2, Length(s) - 1);
end;

function Twice(n: Integer): Integer;
begin
  Result := n * 2;
  Writeln('  Twice called');
end;

var
  h, t: string;
begin
  x := 3;
  ByValue(x);
  Writeln('after ByValue: ' + IntToStr(x));
  ByVar(x);
  Writeln('after ByVar: ' + IntToStr(x));
  x := 1;
  y := 2;
  Swap(x, y);
  Writeln('swapped: ' + IntToStr(x) + ' ' + IntToStr(y));
  arr[1] := 5;
  arr[2] := 6;
  arr[3] := 7;
  Swap(arr[1], arr[3]);
  ByVar(arr[2]);
  Writeln('array: ' + IntToStr(arr[1]) + ' ' + IntToStr(arr[2]) + ' ' + IntToStr(arr[3]));
  p.A := 4;
  ByVar(p.B);
  Swap(p.A, p.B);
  MakePair(p, p.B + 1, 9);
  Writeln('pair: ' + IntToStr(p.A) + ' ' + IntToStr(p.B));
  Alias(x, x);
  Writeln('after Alias: ' + IntToStr(x));
  s := 'hello';
  Writeln('const: ' + IntToStr(Len(s)) + ' ' + IntToStr(Len(s + s)));
  Split('abc', h, t);
  Writeln('split: ' + h + ' / ' + t);
  Twice(4);
  Writeln('result discarded');
end.
