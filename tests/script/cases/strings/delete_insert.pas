{ Delete and Insert clip their index and count instead of failing. }
var
  s: string;

procedure D(Index, Count: Integer);
var
  t: string;
begin
  t := 'hello';
  Delete(t, Index, Count);
  Writeln('Delete(' + IntToStr(Index) + ',' + IntToStr(Count) + ') = [' + t + ']');
end;

procedure I(const What: string; Index: Integer);
var
  t: string;
begin
  t := 'hello';
  Insert(What, t, Index);
  Writeln('Insert(' + What + ',' + IntToStr(Index) + ') = [' + t + ']');
end;

begin
  D(2, 2);
  D(1, 5);
  D(4, 100);
  D(5, 1);
  D(6, 1);
  D(0, 2);
  D(-1, 2);
  D(2, 0);
  D(2, -1);
  I('XY', 1);
  I('XY', 3);
  I('XY', 5);
  I('XY', 6);
  I('XY', 100);
  I('XY', 0);
  I('XY', -3);
  I('', 2);
  s := '';
  Insert('abc', s, 1);
  Writeln('into empty: [' + s + ']');
  Delete(s, 1, Length(s));
  Writeln('all deleted: [' + s + '] ' + IntToStr(Length(s)));
end.
