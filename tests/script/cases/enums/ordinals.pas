{ Enumerations, subranges and Boolean as ordinal types: Ord, Succ, Pred,
  Low, High, comparison, typecasts and use as array bounds. }
type
  TColor = (Red, Green, Blue, Black);
  TDigit = 0..9;
  TUpper = 'A'..'Z';
  TWarm = Red..Green;

var
  c: TColor;
  d: TDigit;
  u: TUpper;
  counts: array[TColor] of Integer;
  b: Boolean;
  s: string;

begin
  Writeln('Ord(Blue) = ' + IntToStr(Ord(Blue)));
  Writeln('Succ(Red) = ' + IntToStr(Ord(Succ(Red))) + ', Pred(Black) = ' + IntToStr(Ord(Pred(Black))));
  Writeln('Low/High(TColor) = ' + IntToStr(Ord(Low(TColor))) + ' ' + IntToStr(Ord(High(TColor))));
  Writeln('Low/High(TWarm) = ' + IntToStr(Ord(Low(TWarm))) + ' ' + IntToStr(Ord(High(TWarm))));
  c := TColor(2);
  if c = Blue then
    Writeln('TColor(2) = Blue');
  if Red < Black then
    Writeln('Red < Black');
  s := '';
  for c := Low(TColor) to High(TColor) do
    counts[c] := Ord(c) * 10;
  for c := Red to Black do
    s := s + IntToStr(counts[c]) + ',';
  Writeln('counts ' + s);
  c := Red;
  Inc(c);
  Inc(c, 2);
  Writeln('Inc twice: ' + IntToStr(Ord(c)));
  Dec(c);
  Writeln('Dec: ' + IntToStr(Ord(c)));
  d := High(TDigit);
  Writeln('High(TDigit) = ' + IntToStr(d) + ', Low = ' + IntToStr(Low(TDigit)));
  u := Low(TUpper);
  u := Succ(u);
  Writeln('Succ(Low(TUpper)) = ' + u);
  Writeln('Ord(True) = ' + IntToStr(Ord(True)) + ', Ord(False) = ' + IntToStr(Ord(False)));
  b := Succ(False);
  if b then
    Writeln('Succ(False) = True');
  if High(Boolean) and not Low(Boolean) then
    Writeln('High(Boolean) = True');
  Writeln('Ord(''A'') + 1 = ' + Chr(Ord('A') + 1) + ', Succ(''a'') = ' + Succ('a') + ', Pred(''b'') = ' + Pred('b'));
  Writeln('Succ(10) = ' + IntToStr(Succ(10)) + ', Pred(-10) = ' + IntToStr(Pred(-10)));
end.
