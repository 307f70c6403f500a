{ Conversions between numbers, characters and strings. }
var
  p: PChar;
  s: string;
begin
  Writeln(IntToStr(StrToInt('42') + 1));
  Writeln(IntToStr(StrToInt('-17')));
  Writeln(IntToStr(StrToInt('$1F')));
  Writeln(IntToStr(StrToInt('007')));
  Writeln(IntToStr(StrToIntDef('12a', -1)));
  Writeln(IntToStr(StrToIntDef('', 5)));
  Writeln(IntToStr(StrToIntDef('2147483647', 0)));
  Writeln(IntToStr(StrToIntDef('-2147483648', 0)));
  Writeln(FloatToStr(StrToFloat('1.5e3')));
  Writeln(FloatToStr(StrToFloat('-0.25')));
  Writeln(FloatToStr(StrToFloat('3')));
  Writeln(IntToStr(Ord('a')) + ' ' + Chr(65) + Chr(97 + 2));
  Writeln(IntToStr(Ord(Chr(255))));
  Writeln(IntToStr(-0) + ' ' + IntToStr(-2147483647 - 1));
  s := 'pchar text';
  p := PChar(s);
  Writeln(p);
  s := p;
  Writeln(IntToStr(Length(s)));
end.
