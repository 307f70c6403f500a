{ SizeOf of the fixed-size simple types and of static arrays of them. }
type
  TQuad = array[1..4] of Integer;
  TBytes10 = array[0..9] of Byte;

var
  i: Integer;
  q: TQuad;
begin
  Writeln('Byte ' + IntToStr(SizeOf(Byte)) + ', ShortInt ' + IntToStr(SizeOf(ShortInt)) +
    ', Word ' + IntToStr(SizeOf(Word)) + ', SmallInt ' + IntToStr(SizeOf(SmallInt)));
  Writeln('Integer ' + IntToStr(SizeOf(Integer)) + ', Cardinal ' + IntToStr(SizeOf(Cardinal)) +
    ', Int64 ' + IntToStr(SizeOf(Int64)));
  Writeln('Single ' + IntToStr(SizeOf(Single)) + ', Double ' + IntToStr(SizeOf(Double)) +
    ', Currency ' + IntToStr(SizeOf(Currency)));
  Writeln('Char ' + IntToStr(SizeOf(Char)) + ', WideChar ' + IntToStr(SizeOf(WideChar)) +
    ', Boolean ' + IntToStr(SizeOf(Boolean)));
  Writeln('TQuad ' + IntToStr(SizeOf(TQuad)) + ', TBytes10 ' + IntToStr(SizeOf(TBytes10)));
  Writeln('variable i ' + IntToStr(SizeOf(i)) + ', variable q ' + IntToStr(SizeOf(q)));
end.
