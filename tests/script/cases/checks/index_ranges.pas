{ Every index is checked: a static or dynamic array, a nil array and a
  string index outside the bounds raise an out-of-range error that a
  handler can catch, and the failed write changes nothing. }
var
  st: array[1..3] of Integer;
  dyn: array of Integer;
  s: string;
  i, v: Integer;

procedure Report(const What: string);
begin
  if ExceptionType = erOutOfRange then
    Writeln(What + ': ' + ExceptionToString(ExceptionType, ExceptionParam))
  else
    Writeln(What + ': unexpected error type');
end;

begin
  st[1] := 1;
  st[2] := 2;
  st[3] := 3;
  i := 4;
  try
    st[i] := 99;
    Writeln('not reached');
  except
    Report('static write past the end');
  end;
  i := 0;
  try
    v := st[i];
    Writeln('not reached ' + IntToStr(v));
  except
    Report('static read before the start');
  end;
  Writeln('static intact: ' + IntToStr(st[1] + st[2] + st[3]));
  SetLength(dyn, 2);
  i := 2;
  try
    dyn[i] := 5;
  except
    Report('dynamic write past the end');
  end;
  i := -1;
  try
    v := dyn[i];
  except
    Report('dynamic read at -1');
  end;
  dyn := nil;
  try
    v := dyn[0];
  except
    Report('nil array read');
  end;
  s := 'abc';
  i := 4;
  try
    s[i] := 'x';
  except
    Report('string write past the end');
  end;
  i := 0;
  try
    v := Ord(s[i]);
  except
    Report('string read at 0');
  end;
  Writeln('string intact: ' + s);
end.
