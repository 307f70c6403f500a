{ The engine's own errors arrive as the exception classes the run-time
  library uses for them, while "on E: Exception" still catches them all and
  ExceptionType and ExceptionToString keep their values. }
var
  a, b: Integer;
  arr: array of Integer;
  s: string;
  O: TObject;
begin
  a := 10;
  b := 0;
  try
    a := a div b;
  except
    on E: EDivByZero do
      Writeln('div: ' + E.ClassName + ' ' + E.Message + ' type ok: ' + IntToStr(Ord(ExceptionType = erDivideByZero)));
  end;
  try
    a := a mod b;
  except
    on E: ERangeError do Writeln('mod: wrong class');
    on E: Exception do Writeln('mod as Exception: ' + E.ClassName + ' ' + ExceptionToString(ExceptionType, ExceptionParam));
  end;
  SetLength(arr, 2);
  try
    arr[5] := 1;
  except
    on E: EDivByZero do Writeln('index: wrong class');
    on E: ERangeError do Writeln('index: ' + E.ClassName + ' ' + E.Message + ' type ok: ' + IntToStr(Ord(ExceptionType = erOutOfRange)));
  end;
  s := 'abc';
  try
    Writeln(s[4]);
  except
    on E: Exception do Writeln('string index: ' + E.ClassName + ' ' + E.Message);
  end;
  O := TStringList.Create;
  try
    TFont(O as TFont).Size := 1;
  except
    on E: EInvalidCast do Writeln('cast: ' + E.ClassName + ' ' + E.Message);
  end;
  O.Free;
  try
    a := StrToInt('1a');
  except
    on E: EConvertError do Writeln('convert: ' + E.ClassName + ' ' + E.Message);
  end;
  try
    raise EDivByZero.Create('raised by the script');
  except
    on E: EDivByZero do Writeln('script raise: ' + E.ClassName + ' ' + E.Message);
  end;
  Writeln('a unchanged: ' + IntToStr(a));
end.
