{ Copy and Pos at and beyond the ends of the string. }
var
  s: string;
begin
  s := 'hello';
  Writeln('Copy(s,2,3) = [' + Copy(s, 2, 3) + ']');
  Writeln('Copy(s,0,2) = [' + Copy(s, 0, 2) + ']');
  Writeln('Copy(s,-5,3) = [' + Copy(s, -5, 3) + ']');
  Writeln('Copy(s,4,100) = [' + Copy(s, 4, 100) + ']');
  Writeln('Copy(s,5,1) = [' + Copy(s, 5, 1) + ']');
  Writeln('Copy(s,6,1) = [' + Copy(s, 6, 1) + ']');
  Writeln('Copy(s,10,1) = [' + Copy(s, 10, 1) + ']');
  Writeln('Copy(s,2,0) = [' + Copy(s, 2, 0) + ']');
  Writeln('Copy(s,2,-1) = [' + Copy(s, 2, -1) + ']');
  Writeln('Copy('''',1,1) = [' + Copy('', 1, 1) + ']');
  Writeln('Pos(lo) = ' + IntToStr(Pos('lo', s)));
  Writeln('Pos(l) = ' + IntToStr(Pos('l', s)));
  Writeln('Pos(H) = ' + IntToStr(Pos('H', s)));
  Writeln('Pos(empty) = ' + IntToStr(Pos('', s)));
  Writeln('Pos in empty = ' + IntToStr(Pos('a', '')));
  Writeln('Pos(aa, aaa) = ' + IntToStr(Pos('aa', 'aaa')));
  Writeln('Pos(hello!) = ' + IntToStr(Pos('hello!', s)));
  Writeln('Pos(whole) = ' + IntToStr(Pos(s, s)));
end.
