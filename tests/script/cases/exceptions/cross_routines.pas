{ An exception leaves every routine between the raise and the handler,
  running their finally blocks on the way; the handler's caller goes on. }
var
  depth: Integer;

procedure Level3(n: Integer);
begin
  Writeln('level3 ' + IntToStr(n));
  if n > 1 then
    RaiseException(erCustomError, 'too big: ' + IntToStr(n));
  Writeln('level3 done');
end;

procedure Level2(n: Integer);
begin
  Inc(depth);
  try
    Level3(n);
    Writeln('level2 after call');
  finally
    Dec(depth);
    Writeln('level2 finally, depth ' + IntToStr(depth));
  end;
  Writeln('level2 done');
end;

function Level1(n: Integer): string;
begin
  Result := 'ok';
  try
    Level2(n);
  except
    Result := 'caught: ' + ExceptionToString(ExceptionType, ExceptionParam);
  end;
  Writeln('level1 goes on');
end;

function Recurse(n: Integer): Integer;
begin
  if n = 0 then
    RaiseException(erCustomError, 'bottom');
  try
    Result := Recurse(n - 1);
  finally
    Writeln('unwinding ' + IntToStr(n));
  end;
end;

begin
  depth := 0;
  Writeln(Level1(1));
  Writeln(Level1(2));
  try
    Recurse(3);
  except
    Writeln('recursion stopped: ' + ExceptionParam);
  end;
  Writeln('depth = ' + IntToStr(depth));
end.
