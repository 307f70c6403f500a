{ Exception objects: raise of an object, on handlers with the first
  matching class, the else part, E.Message and E.ClassName, bare raise
  handing the same object on, and engine errors caught as objects. }
var
  Kept: Exception;
  n: Integer;

procedure Deep(const s: string);
begin
  raise Exception.Create('deep ' + s);
end;

begin
  try
    raise Exception.Create('boom');
  except
    on E: Exception do Writeln('1 ' + E.ClassName + ': ' + E.Message);
  end;

  try
    Deep('call');
  except
    on E: TObject do Writeln('2 first match: TObject');
    on E: Exception do Writeln('2 not reached');
  end;

  try
    n := 0;
    n := 10 div n;
  except
    on E: Exception do Writeln('3 ' + E.Message);
  end;

  try
    RaiseException(erCustomError, 'plain');
  except
    on Exception do Writeln('4 no name: ' + ExceptionParam);
  end;

  try
    try
      Deep('again');
    except
      on E: Exception do
      begin
        E.Message := 'changed ' + E.Message;
        Kept := E;
        raise;
      end;
    end;
  except
    on E: Exception do
    begin
      Writeln('5 ' + E.Message);
      Writeln('5 routine: ' + ExceptionMessage);
      if E = Kept then Writeln('5 same object');
    end;
  end;

  { The handler has ended: its object is gone. }
  try
    Writeln(Kept.Message);
  except
    Writeln('6 ' + ExceptionMessage);
  end;
end.
