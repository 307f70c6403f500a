{ Nested handlers: a bare raise passes the same exception outward, a new
  one replaces it, and RaiseLastException raises the current one again. }
procedure Inner;
begin
  try
    RaiseException(erCustomError, 'first');
  except
    Writeln('inner handler: ' + ExceptionParam);
    raise;
  end;
end;

procedure Replace;
begin
  try
    RaiseException(erCustomError, 'original');
  except
    Writeln('replacing ' + ExceptionParam);
    RaiseException(erCustomError, 'replacement');
  end;
end;

procedure Again;
begin
  try
    RaiseException(erCustomError, 'again');
  except
    Writeln('handler calls RaiseLastException');
    RaiseLastException;
  end;
end;

begin
  try
    try
      Inner;
    finally
      Writeln('finally between');
    end;
  except
    Writeln('outer handler: ' + ExceptionParam);
  end;
  try
    Replace;
  except
    Writeln('outer sees ' + ExceptionParam);
  end;
  try
    Again;
  except
    Writeln('outer sees ' + ExceptionParam);
  end;
  try
    try
      RaiseException(erCustomError, 'in try');
    finally
      Writeln('finally runs before the handler');
    end;
  except
    Writeln('handled ' + ExceptionParam);
  end;
  try
    try
      RaiseException(erCustomError, 'one');
    except
      try
        RaiseException(erCustomError, 'two');
      except
        Writeln('nested handler: ' + ExceptionParam);
      end;
      Writeln('back in the first handler');
    end;
  except
    Writeln('not reached');
  end;
  Writeln('end');
end.
