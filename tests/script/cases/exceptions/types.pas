{ ExceptionType tells the engine's own errors from script-raised ones;
  ExceptionToString gives the text that an uncaught error would show. }
var
  a, b: Integer;
begin
  try
    RaiseException(erCustomError, 'my message');
  except
    if ExceptionType = erCustomError then
      Writeln('custom: ' + ExceptionParam);
    Writeln('as text: ' + ExceptionToString(ExceptionType, ExceptionParam));
  end;
  a := 10;
  b := 0;
  try
    a := a div b;
    Writeln('not reached');
  except
    if ExceptionType = erDivideByZero then
      Writeln('div by zero detected');
    Writeln('as text: ' + ExceptionToString(ExceptionType, ExceptionParam));
  end;
  Writeln('a unchanged: ' + IntToStr(a));
  try
    a := a mod b;
  except
    Writeln('mod: ' + ExceptionToString(ExceptionType, ExceptionParam));
  end;
  try
    RaiseException(erCustomError, '');
  except
    Writeln('empty message: [' + ExceptionParam + ']');
  end;
end.
