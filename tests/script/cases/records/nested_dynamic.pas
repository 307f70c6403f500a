{ Records holding dynamic arrays and strings, arrays of records, and
  dynamic arrays of records: a record copy copies its string but shares
  its dynamic array, as in Delphi; an element read into a variable is a
  copy. }
type
  TInts = array of Integer;
  TItem = record
    Name: string;
    Values: TInts;
    Count: Integer;
  end;
  TItems = array of TItem;

var
  a, b: TItem;
  fixed: array[1..3] of TItem;
  list: TItems;
  i: Integer;
  total: Integer;

begin
  a.Name := 'a';
  SetLength(a.Values, 2);
  a.Values[0] := 1;
  a.Values[1] := 2;
  a.Count := 2;
  b := a;
  b.Name := 'b';
  b.Count := 99;
  b.Values[0] := 100;
  Writeln('a: ' + a.Name + ' ' + IntToStr(a.Count) + ' ' + IntToStr(a.Values[0]));
  Writeln('b: ' + b.Name + ' ' + IntToStr(b.Count) + ' ' + IntToStr(b.Values[0]));
  for i := 1 to 3 do
  begin
    fixed[i].Name := 'item' + IntToStr(i);
    fixed[i].Count := i * i;
  end;
  fixed[2] := fixed[3];
  fixed[3].Name := 'changed';
  Writeln('fixed[2] = ' + fixed[2].Name + ' ' + IntToStr(fixed[2].Count));
  SetLength(list, 4);
  for i := 0 to High(list) do
  begin
    list[i].Name := Chr(Ord('w') + i);
    list[i].Count := i + 1;
  end;
  a := list[1];
  a.Count := -5;
  Writeln('list[1].Count still ' + IntToStr(list[1].Count));
  list[2].Count := list[2].Count * 10;
  list[3].Name := list[3].Name + list[0].Name;
  total := 0;
  for i := 0 to High(list) do
    total := total + list[i].Count;
  Writeln('total ' + IntToStr(total) + ', last ' + list[3].Name);
  SetLength(list, 5);
  Writeln('new element: [' + list[4].Name + '] ' + IntToStr(list[4].Count) + ' ' +
    IntToStr(Length(list[4].Values)));
end.
