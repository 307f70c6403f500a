program CurrencyOverflow;
var
  c, d: Currency;
  i: Int64;
  s: string;
  v: Variant;
begin
  c := 922337203685477.5807;
  d := 0.0001;
  try
    c := c + d;
    Writeln('add: no error');
  except
    Writeln('add: ' + ExceptionToString(ExceptionType, ExceptionParam));
  end;
  c := -922337203685477.5808;
  try
    c := -c;
    Writeln('negate: no error');
  except
    Writeln('negate: ' + ExceptionToString(ExceptionType, ExceptionParam));
  end;
  c := 1000000000000;
  try
    c := c * 1000;
    Writeln('multiply: no error');
  except
    Writeln('multiply: ' + ExceptionToString(ExceptionType, ExceptionParam));
  end;
  i := 1000000000000000;
  try
    c := i;
    Writeln('from Int64: no error');
  except
    Writeln('from Int64: ' + ExceptionToString(ExceptionType, ExceptionParam));
  end;
  d := 0;
  try
    c := c / d;
    Writeln('divide: no error');
  except
    Writeln('divide: ' + ExceptionToString(ExceptionType, ExceptionParam));
  end;
  v := c;
  s := v;
  Writeln('value kept: ' + s);
end.
