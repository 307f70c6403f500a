{ Typecasts between ordinal types keep the low bits or the ordinal value;
  casts between string kinds convert. }
type
  TColor = (Red, Green, Blue);

var
  i: Integer;
  c: Char;
  b: Boolean;
  k: Int64;
  w: WideString;
  s: string;
  col: TColor;
begin
  c := 'A';
  Writeln('Integer(''A'') = ' + IntToStr(Integer(c)));
  Writeln('Char(98) = ' + Char(98));
  i := 300;
  Writeln('Byte(300) = ' + IntToStr(Byte(i)));
  i := -1;
  Writeln('Word(-1) = ' + IntToStr(Word(i)));
  Writeln('Cardinal(-1) = ' + IntToStr(Cardinal(i)));
  i := 200;
  Writeln('ShortInt(200) = ' + IntToStr(ShortInt(i)));
  k := 4294967297;
  Writeln('Integer(4294967297) = ' + IntToStr(Integer(k)));
  Writeln('Int64(Cardinal max) = ' + IntToStr(Int64(Cardinal(i - 201))));
  b := True;
  Writeln('Integer(True) = ' + IntToStr(Integer(b)));
  i := 0;
  b := Boolean(i);
  if not b then
    Writeln('Boolean(0) = False');
  col := TColor(1);
  Writeln('TColor(1) has Ord ' + IntToStr(Ord(col)));
  Writeln('Ord(Blue) via Integer cast = ' + IntToStr(Integer(Blue)));
  s := 'text';
  w := WideString(s);
  Writeln('WideString(s) = ' + w);
  s := string(w + '!');
  Writeln('string(w) = ' + s);
  Writeln('WideChar(66) = ' + WideChar(66));
end.
