{ TDateTime is days since 1899-12-30 with the time as the fraction; the
  date routines and the ISO short date and 24-hour time formats. }
var
  d, t, dt: TDateTime;
  y, m, dd, h, mi, s, ms: Word;
begin
  d := EncodeDate(1899, 12, 30);
  Writeln('day zero = ' + FloatToStr(d));
  d := EncodeDate(2000, 1, 1);
  Writeln('2000-01-01 = ' + FloatToStr(d));
  d := EncodeDate(2024, 2, 29);
  Writeln('2024-02-29 = ' + FloatToStr(d) + ' = ' + DateToStr(d));
  d := d + 1;
  DecodeDate(d, y, m, dd);
  Writeln('next day: ' + IntToStr(y) + '/' + IntToStr(m) + '/' + IntToStr(dd));
  d := EncodeDate(1900, 3, 1) - 1;
  DecodeDate(d, y, m, dd);
  Writeln('day before 1900-03-01: ' + IntToStr(m) + '/' + IntToStr(dd));
  t := EncodeTime(13, 5, 9, 500);
  Writeln('13:05:09.500 = ' + IntToStr(Round(t * 86400000)) + ' ms = ' + TimeToStr(t));
  DecodeTime(t, h, mi, s, ms);
  Writeln('decoded: ' + IntToStr(h) + ' ' + IntToStr(mi) + ' ' + IntToStr(s) + ' ' + IntToStr(ms));
  dt := EncodeDate(2023, 7, 4) + EncodeTime(6, 30, 0, 0);
  Writeln(FormatDateTime('yyyy-mm-dd hh:nn:ss', dt));
  Writeln(FormatDateTime('d/m/yy h:n', dt));
  Writeln(FormatDateTime('dd.mm.yyyy', dt));
  Writeln(FormatDateTime('hh:nn am/pm', dt + 0.5));
  Writeln(FormatDateTime('"day" d "of" mmmm', dt));
  Writeln(FormatDateTime('ddd, mmm d', dt));
  d := StrToDate('2021-12-31');
  Writeln('StrToDate: ' + FloatToStr(d) + ' ' + DateToStr(d + 1));
  dt := -1.25;
  Writeln('before day zero: ' + FormatDateTime('yyyy-mm-dd hh:nn', dt));
  if (Date <= Now) and (Now - Date < 1) and (Time >= 0) and (Time < 1) then
    Writeln('Now, Date and Time agree');
end.
