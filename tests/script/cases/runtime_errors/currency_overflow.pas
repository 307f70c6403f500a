program CurrencyOverflowUncaught;
var
  c: Currency;
  k: Integer;
begin
  c := 900000000000000;
  for k := 1 to 3 do
  begin
    Writeln('step ' + IntToStr(k));
    c := c + 10000000000000;
  end;
end.
