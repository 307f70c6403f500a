procedure Check(Kind: Integer);
var V, W: Variant; D: Double;
begin
  try
    case Kind of
      1: begin V := 1.5; W := 0; V := V / W; end;
      2: raise EOverflow.Create('too big');
      3: raise EIntOverflow.Create('int too big');
      4: raise EZeroDivide.Create('float by zero');
      5: raise EVariantError.Create('variant');
      6: raise EMathError.Create('math');
    end;
    Writeln(IntToStr(Kind) + ': no error');
  except
    on E: EZeroDivide do Writeln(IntToStr(Kind) + ': EZeroDivide ' + E.Message);
    on E: EOverflow do Writeln(IntToStr(Kind) + ': EOverflow ' + E.Message);
    on E: EIntOverflow do Writeln(IntToStr(Kind) + ': EIntOverflow ' + E.Message);
    on E: EMathError do Writeln(IntToStr(Kind) + ': EMathError ' + E.Message);
    on E: EVariantError do Writeln(IntToStr(Kind) + ': EVariantError ' + E.Message);
  end;
end;

var K: Integer; I, Z: Integer;
begin
  for K := 1 to 6 do Check(K);
  // The families: an integer error is an EIntError, a float one an EMathError.
  Z := 0;
  try
    I := 10 div Z;
  except
    on E: EIntError do Writeln('div: EIntError ' + E.ClassName);
  end;
  try
    raise EZeroDivide.Create('z');
  except
    on E: EMathError do Writeln('zero divide: EMathError ' + E.ClassName);
  end;
  try
    raise EIntOverflow.Create('o');
  except
    on E: EMathError do Writeln('wrong family');
    on E: EIntError do Writeln('int overflow: EIntError ' + E.ClassName);
  end;
end.
