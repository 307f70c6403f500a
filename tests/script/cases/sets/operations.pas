{ Set union, difference, intersection, membership, comparison, and sets of
  characters and small integers built from ranges. }
type
  TDay = (Mon, Tue, Wed, Thu, Fri, Sat, Sun);
  TDays = set of TDay;
  TChars = set of Char;
  TSmall = set of Byte;

var
  work, weekend, all, some: TDays;
  d: TDay;
  letters: TChars;
  nums: TSmall;
  i: Integer;
  s: string;

function DaysText(x: TDays): string;
var
  d: TDay;
begin
  Result := '';
  for d := Mon to Sun do
    if d in x then
      Result := Result + IntToStr(Ord(d));
  Result := '[' + Result + ']';
end;

begin
  work := [Mon..Fri];
  weekend := [Sat, Sun];
  all := work + weekend;
  Writeln('work ' + DaysText(work) + ' weekend ' + DaysText(weekend) + ' all ' + DaysText(all));
  some := [Mon, Wed, Sat];
  Writeln('some * work = ' + DaysText(some * work));
  Writeln('some - work = ' + DaysText(some - work));
  Writeln('all - some = ' + DaysText(all - some));
  Writeln('empty = ' + DaysText([]));
  some := some + [Tue];
  some := some - [Mon];
  Writeln('some now ' + DaysText(some));
  if work + weekend = all then
    Writeln('work + weekend = all');
  if work <> all then
    Writeln('work <> all');
  if work <= all then
    Writeln('work <= all');
  if all >= weekend then
    Writeln('all >= weekend');
  if not (weekend <= work) then
    Writeln('weekend is not within work');
  if [] <= work then
    Writeln('[] <= work');
  d := Sat;
  if not (d in work) and (d in weekend) then
    Writeln('Sat is a weekend day');
  letters := ['a'..'f', 'x', '0'..'3'];
  s := '';
  for i := 0 to 255 do
    if Chr(i) in letters then
      s := s + Chr(i);
  Writeln('letters: ' + s);
  nums := [1, 3, 5..7, 200, 255];
  s := '';
  for i := 0 to 255 do
    if i in nums then
      s := s + IntToStr(i) + ' ';
  Writeln('nums: ' + Trim(s));
  nums := nums * [0..100];
  if 200 in nums then
    Writeln('200 still in')
  else
    Writeln('200 gone');
  if 'B' in ['A'..'Z'] then
    Writeln('constant set membership');
end.
