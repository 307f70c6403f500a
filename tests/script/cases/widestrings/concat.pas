{ WideString, string, Char and WideChar mix in concatenation, comparison
  and the string routines. Lengths count UTF-16 units in a WideString and
  bytes of the 8-bit code page (UTF-8 here) in a string. }
var
  w, w2: WideString;
  s: string;
  c: Char;
  wc: WideChar;
begin
  c := 'x';
  wc := 'y';
  w := 'ab' + c + wc;
  Writeln(w + ' ' + IntToStr(Length(w)));
  s := w;
  w2 := s + '!';
  Writeln(w2);
  w := 'caf' + WideChar(233);
  Writeln(w + ' has ' + IntToStr(Length(w)) + ' characters');
  s := w;
  Writeln('as 8-bit: ' + IntToStr(Length(s)) + ' bytes');
  Writeln('Ord(w[4]) = ' + IntToStr(Ord(w[4])));
  w2 := s;
  if w2 = w then
    Writeln('round trip keeps the text');
  Writeln('Pos = ' + IntToStr(Pos(WideChar(233), w)));
  w[1] := 'C';
  Writeln(w);
  w := w + WideChar($263A);
  Writeln(w + ' ' + IntToStr(Length(w)));
  Writeln(Copy(w, 2, 3));
  w := UpperCase('mixed Case');
  Writeln(w);
  w := '';
  for wc := 'a' to 'e' do
    w := w + wc;
  Writeln(w);
  s := 'plain';
  w := s;
  if w = 'plain' then
    Writeln('WideString = string literal');
  w := 'x' + #13#10 + 'y';
  Writeln(IntToStr(Length(w)));
  w := StringOfChar('-', 3) + w;
  Writeln(Copy(w, 1, 4));
end.
