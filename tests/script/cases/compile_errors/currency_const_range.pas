program CurrencyConstRange;
var
  c: Currency;
begin
  c := 922337203685477.5808;
end.
