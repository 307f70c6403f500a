var I, Big: Integer; N: Int64; C: Cardinal;
begin
  N := Int64(1) shl 40;
  Writeln('Int64(1) shl 40: ' + IntToStr(N));
  N := (Int64(1) + 1) shl 40;
  Writeln('(Int64(1) + 1) shl 40: ' + IntToStr(N));
  Big := 2000000000;
  N := Int64(2) * Big;
  Writeln('Int64(2) * Big: ' + IntToStr(N));
  N := Big * Int64(3);
  Writeln('Big * Int64(3): ' + IntToStr(N));
  N := Cardinal(1) shl 31;
  Writeln('Cardinal(1) shl 31: ' + IntToStr(N));
  N := Int64(5000000) * 1000;
  Writeln('Int64(5000000) * 1000: ' + IntToStr(N));
  I := 40;
  N := Int64(1) shl I;
  Writeln('Int64(1) shl I: ' + IntToStr(N));
  C := Cardinal(1) shl 31;
  Writeln('Cardinal C: ' + IntToStr(C));
  N := Byte(300) + 0;
  Writeln('Byte(300): ' + IntToStr(N));
end.
