{ An error raised inside an except handler is not caught by that handler;
  the enclosing finally still runs before the script stops. }
begin
  try
    try
      RaiseException(erCustomError, 'first');
    except
      Writeln('handling ' + ExceptionParam);
      RaiseException(erCustomError, 'second');
    end;
  finally
    Writeln('outer finally');
  end;
  Writeln('not reached');
end.
