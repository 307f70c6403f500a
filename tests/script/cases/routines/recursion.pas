{ Recursion and mutual recursion through a forward declaration. }
function IsOdd(n: Integer): Boolean; forward;

function IsEven(n: Integer): Boolean;
begin
  if n = 0 then
    Result := True
  else
    Result := IsOdd(n - 1);
end;

function IsOdd(n: Integer): Boolean;
begin
  if n = 0 then
    Result := False
  else
    Result := IsEven(n - 1);
end;

function Fib(n: Integer): Integer;
begin
  if n < 2 then
    Result := n
  else
    Result := Fib(n - 1) + Fib(n - 2);
end;

function Ack(m, n: Integer): Integer;
begin
  if m = 0 then
    Result := n + 1
  else if n = 0 then
    Result := Ack(m - 1, 1)
  else
    Result := Ack(m - 1, Ack(m, n - 1));
end;

procedure Hanoi(n: Integer; const Src, Dst, Via: string; var Moves: Integer; var Log: string);
begin
  if n = 0 then
    Exit;
  Hanoi(n - 1, Src, Via, Dst, Moves, Log);
  Inc(Moves);
  if Moves <= 3 then
    Log := Log + Src + '>' + Dst + ' ';
  Hanoi(n - 1, Via, Dst, Src, Moves, Log);
end;

function Reverse(const s: string): string;
begin
  if Length(s) <= 1 then
    Result := s
  else
    Result := Reverse(Copy(s, 2, Length(s) - 1)) + s[1];
end;

function Depth(n: Integer): Integer;
var
  local: array[1..10] of Integer;
begin
  local[1] := n;
  if n = 0 then
    Result := 0
  else
    Result := Depth(n - 1) + 1;
  if local[1] <> n then
    Result := -1000000;
end;

var
  moves: Integer;
  log: string;
begin
  if IsEven(10) and IsOdd(7) and not IsEven(3) then
    Writeln('parity ok');
  Writeln('Fib(20) = ' + IntToStr(Fib(20)));
  Writeln('Ack(2, 3) = ' + IntToStr(Ack(2, 3)));
  moves := 0;
  log := '';
  Hanoi(10, 'A', 'C', 'B', moves, log);
  Writeln('Hanoi(10): ' + IntToStr(moves) + ' moves, first ' + Trim(log));
  Writeln('Reverse = ' + Reverse('recursion'));
  Writeln('Depth(2000) = ' + IntToStr(Depth(2000)));
end.
