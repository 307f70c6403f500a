{ A character outside the basic plane is a surrogate pair in a WideString.
  Its halves are lone surrogates on their own, and a constant one keeps its
  value whether it is cast, written as a character code or folded into a
  wide constant, so a pair built one character at a time is whole. In an
  AnsiString a pair written in codes, at once or folded, is the
  character's UTF-8, as if the character were typed in the text. }
var
  hi, lo: WideChar;
  w: WideString;
  s, t: string;
begin
  hi := WideChar($D83D);
  Writeln('cast: ' + IntToStr(Ord(hi)));
  w := WideChar($D83D);
  Writeln('cast into a WideString: ' + IntToStr(Ord(w[1])));
  lo := #$DE00;
  Writeln('character code: ' + IntToStr(Ord(lo)));
  w := #$DE00;
  Writeln('character code into a WideString: ' + IntToStr(Ord(w[1])));
  w := WideChar($D83D) + WideChar($DE00);
  Writeln('folded pair: ' + IntToStr(Length(w)) + ' ' + IntToStr(Ord(w[1])) + ' ' + IntToStr(Ord(w[2])) + ' ' + w);
  w := #$D83D#$DE00;
  Writeln('literal pair: ' + IntToStr(Length(w)) + ' ' + w);
  w := '';
  w := w + hi;
  w := w + lo;
  Writeln('one at a time: ' + IntToStr(Length(w)) + ' ' + w);
  w := 'a' + WideChar($D83D) + 'b';
  Writeln('lone in text: ' + IntToStr(Length(w)) + ' ' + IntToStr(Ord(w[2])));
  if WideString(WideChar($D83D)) + WideChar($DE00) = w + '' then
    Writeln('wrong: a pair equals a lone surrogate in text')
  else
    Writeln('a pair differs from a lone surrogate in text');
  s := #$D83D#$DE00;
  Writeln('ansi literal pair: ' + IntToStr(Length(s)) + ' ' + IntToStr(Ord(s[1])) + ' ' + s);
  t := #$D83D + #$DE00;
  Writeln('ansi folded pair: ' + IntToStr(Length(t)) + ' ' + t);
  w := #$D83D#$DE00;
  if (s = '😀') and (t = s) and (s = AnsiString(w)) then
    Writeln('ansi pair as typed')
  else
    Writeln('wrong: an ansi pair differs from the typed character');
end.
