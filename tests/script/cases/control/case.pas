{ case over ordinals with lists and ranges, characters and enumerations; no branch and no else means nothing happens. }
type
  TColor = (Red, Green, Blue, Black);

function Kind(n: Integer): string;
begin
  case n of
    0: Result := 'zero';
    1, 3, 5, 9: Result := 'odd digit';
    2, 4, 6..8: Result := 'even digit or seven';
    10..99: Result := 'two digits';
    -9..-1: Result := 'negative digit';
  else
    Result := 'other';
  end;
end;

function CharKind(c: Char): string;
begin
  case c of
    'a'..'z': Result := 'lower';
    'A'..'Z': Result := 'upper';
    '0'..'9': Result := 'digit';
    ' ', #9: Result := 'blank';
  else
    Result := 'symbol';
  end;
end;

function ColorName(c: TColor): string;
begin
  case c of
    Red: Result := 'red';
    Green, Blue: Result := 'green or blue';
  else
    Result := 'no colour';
  end;
end;

var
  i: Integer;
begin
  for i := -2 to 11 do
    Writeln(IntToStr(i) + ': ' + Kind(i));
  Writeln(Kind(100) + ', ' + Kind(-10));
  Writeln(CharKind('q') + ' ' + CharKind('Q') + ' ' + CharKind('7') + ' ' +
    CharKind(' ') + ' ' + CharKind(#9) + ' ' + CharKind('%'));
  Writeln(ColorName(Red) + '; ' + ColorName(Blue) + '; ' + ColorName(Black));
  i := 42;
  case i of
    1: Writeln('one');
  end;
  case i of
    40..49:
      begin
        Writeln('forties');
        Writeln('block branch');
      end;
  end;
  Writeln('end');
end.
