{ Elements and record fields that hold numbers, characters and Booleans,
  read and written in place, next to fields that hold strings. }
type
  TItem = record
    Name: string;
    Count: Integer;
    Price: Double;
    Flag: Boolean;
  end;

var
  bytes: array of Byte;
  flags: array of Boolean;
  big: array of Int64;
  reals: array of Double;
  chars: array of Char;
  fixed: array[5..7] of Integer;
  items: array of TItem;
  shared: array of Integer;
  i: Integer;
  s: string;
  t: Double;

begin
  SetLength(bytes, 4);
  for i := 0 to 3 do
    bytes[i] := i * 80;
  Writeln('bytes: ' + IntToStr(bytes[0]) + ' ' + IntToStr(bytes[1]) + ' ' + IntToStr(bytes[2]) + ' ' + IntToStr(bytes[3]));
  SetLength(flags, 3);
  flags[1] := True;
  s := '';
  for i := 0 to 2 do
    if flags[i] then s := s + 'T' else s := s + 'F';
  Writeln('flags: ' + s);
  SetLength(big, 2);
  big[0] := 9223372036854775807;
  big[1] := big[0] div 2;
  Writeln('big: ' + IntToStr(big[0]) + ' ' + IntToStr(big[1]));
  SetLength(reals, 3);
  t := 0;
  for i := 0 to 2 do
  begin
    reals[i] := i / 4;
    t := t + reals[i];
  end;
  Writeln('reals: ' + FloatToStr(t));
  SetLength(chars, 3);
  chars[0] := 'a';
  chars[1] := Chr(Ord(chars[0]) + 1);
  chars[2] := 'z';
  Writeln('chars: ' + chars[0] + chars[1] + chars[2]);
  fixed[5] := 50;
  fixed[7] := fixed[5] + 20;
  Writeln('fixed: ' + IntToStr(fixed[5]) + ' ' + IntToStr(fixed[6]) + ' ' + IntToStr(fixed[7]));
  SetLength(items, 2);
  items[0].Name := 'pen';
  items[0].Count := 3;
  items[0].Price := 1.25;
  items[1].Name := 'ink';
  items[1].Count := items[0].Count * 4;
  items[1].Price := items[0].Price * 2;
  items[1].Flag := not items[0].Flag;
  for i := 0 to 1 do
    Writeln('item: ' + items[i].Name + ' ' + IntToStr(items[i].Count) + ' ' + FloatToStr(items[i].Price * items[i].Count));
  if items[1].Flag then
    Writeln('flag set on the second item only');
  SetLength(shared, 2);
  big := nil;
  shared[0] := 1;
  SetLength(big, 0);
  Writeln('lengths: ' + IntToStr(Length(shared)) + ' ' + IntToStr(Length(big)));
  try
    shared[2] := 5;
    Writeln('not reached');
  except
    Writeln('store past the end: ' + ExceptionToString(ExceptionType, ExceptionParam));
  end;
  try
    i := -1;
    i := bytes[i];
    Writeln('not reached');
  except
    Writeln('load before the start: ' + ExceptionToString(ExceptionType, ExceptionParam));
  end;
  try
    items[2].Count := 1;
    Writeln('not reached');
  except
    Writeln('field past the end: ' + ExceptionToString(ExceptionType, ExceptionParam));
  end;
  try
    i := -1;
    i := items[i].Count;
    Writeln('not reached');
  except
    Writeln('field before the start: ' + ExceptionToString(ExceptionType, ExceptionParam));
  end;
end.
