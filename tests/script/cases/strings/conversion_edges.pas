{ StrToFloat takes only the decimal separator of the settings ("."), and
  StrToInt reads a text up to an embedded #0, as Delphi reads a string. }
var
  s: string;

procedure F(const t: string);
begin
  try
    Writeln('StrToFloat(''' + t + '''): ' + FloatToStr(StrToFloat(t)));
  except
    on E: EConvertError do Writeln('StrToFloat(''' + t + '''): ' + E.ClassName);
  end;
end;

begin
  F('1.5');
  F('.5');
  F('1,5');
  F(',5');
  F('1,000.5');
  s := '12' + #0 + '34';
  Writeln('StrToInt with #0: ' + IntToStr(StrToInt(s)));
  Writeln('StrToIntDef with #0: ' + IntToStr(StrToIntDef(s, -1)));
  s := #0 + '5';
  Writeln('StrToIntDef of a leading #0: ' + IntToStr(StrToIntDef(s, -1)));
end.
