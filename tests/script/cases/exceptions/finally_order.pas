{ finally blocks run when Exit, Break or Continue leave their try block,
  innermost first, and a finally may still change Result after Exit. }
var
  i: Integer;

procedure WithExit;
begin
  Writeln('enter');
  try
    try
      Writeln('body');
      Exit;
      Writeln('not reached');
    finally
      Writeln('inner finally');
    end;
    Writeln('not reached either');
  finally
    Writeln('outer finally');
  end;
  Writeln('not reached at all');
end;

function WithResult: Integer;
begin
  Result := 1;
  try
    Result := 2;
    Exit;
  finally
    Result := Result * 10;
  end;
end;

function ExitInExcept: string;
begin
  Result := 'start';
  try
    try
      RaiseException(erCustomError, 'oops');
    except
      Result := 'handled';
      Exit;
    end;
    Result := 'not reached';
  finally
    Result := Result + ', finally';
  end;
end;

begin
  WithExit;
  Writeln('WithResult = ' + IntToStr(WithResult));
  Writeln('ExitInExcept = ' + ExitInExcept);
  for i := 1 to 4 do
  begin
    try
      if i = 2 then
        Continue;
      if i = 4 then
        Break;
      Writeln('body ' + IntToStr(i));
    finally
      Writeln('finally ' + IntToStr(i));
    end;
    Writeln('end of iteration ' + IntToStr(i));
  end;
  Writeln('after for');
  i := 0;
  while True do
  begin
    Inc(i);
    try
      try
        if i = 3 then
          Break;
      finally
        Writeln('while inner finally ' + IntToStr(i));
      end;
    finally
      Writeln('while outer finally ' + IntToStr(i));
    end;
  end;
  Writeln('after while, i = ' + IntToStr(i));
  i := 0;
  repeat
    Inc(i);
    try
      if i < 3 then
        Continue;
      Writeln('repeat body ' + IntToStr(i));
    finally
      Writeln('repeat finally ' + IntToStr(i));
    end;
  until i >= 3;
  Writeln('done');
end.
