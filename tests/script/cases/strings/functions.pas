{ Case mapping, trimming and StringOfChar. UpperCase and LowerCase map the
  ASCII letters only. }
var
  s: string;
begin
  Writeln('[' + UpperCase('Hello, World 42!') + ']');
  Writeln('[' + LowerCase('Hello, World 42!') + ']');
  s := #9 + '  padded ' + #13#10;
  Writeln('[' + Trim(s) + ']');
  Writeln('[' + TrimLeft('  left  ') + ']');
  Writeln('[' + TrimRight('  right  ') + ']');
  Writeln('[' + Trim('     ') + ']');
  Writeln('[' + Trim('') + ']');
  Writeln('[' + Trim('inner  space') + ']');
  Writeln('[' + StringOfChar('*', 5) + ']');
  Writeln('[' + StringOfChar('*', 0) + ']');
  Writeln('[' + StringOfChar('*', -2) + ']');
  Writeln('Length(Trim(#0 + a + #0)) = ' + IntToStr(Length(Trim(#0 + 'a' + #0))));
end.
