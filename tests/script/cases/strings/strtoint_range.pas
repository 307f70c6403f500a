{ A number text outside the Integer range is not a valid Integer: StrToInt
  refuses it instead of wrapping. }
begin
  Writeln(IntToStr(StrToIntDef('2147483647', 0)));
  Writeln(IntToStr(StrToIntDef('2147483648', 0)));
  Writeln(IntToStr(StrToIntDef('-2147483649', 0)));
  Writeln(IntToStr(StrToIntDef('99999999999', 7)));
  Writeln(IntToStr(StrToIntDef('$FFFFFFFF', 0)));
end.
