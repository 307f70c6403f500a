{ String building: append 250,000 short pieces (about 1M characters), then
  hash the result character by character. }
var
  s: string;
  i: Integer;
  h: Int64;
begin
  s := '';
  for i := 1 to 250000 do
    s := s + IntToStr(i mod 1000) + ';';
  h := 0;
  for i := 1 to Length(s) do
    h := (h * 31 + Ord(s[i])) mod 1000000007;
  Writeln(IntToStr(Length(s)) + ' ' + IntToStr(h));
end.
