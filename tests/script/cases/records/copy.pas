{ Records are values: assignment, value parameters and function results copy
  them, nested records and static arrays inside them included. }
type
  TPoint = record
    X, Y: Integer;
  end;
  TShape = record
    Name: string;
    Origin: TPoint;
    Tags: array[1..3] of string;
  end;

var
  a, b: TShape;

procedure Move(s: TShape);
begin
  s.Origin.X := 999;
  s.Tags[1] := 'changed';
  Writeln('  inside: ' + IntToStr(s.Origin.X) + ' ' + s.Tags[1]);
end;

procedure MoveVar(var s: TShape);
begin
  s.Origin.X := s.Origin.X + 1;
end;

function Make(const Name: string; X: Integer): TShape;
begin
  Result.Name := Name;
  Result.Origin.X := X;
  Result.Origin.Y := -X;
  Result.Tags[1] := 'one';
  Result.Tags[2] := 'two';
  Result.Tags[3] := 'three';
end;

procedure Show(const Title: string; const s: TShape);
begin
  Writeln(Title + ': ' + s.Name + ' (' + IntToStr(s.Origin.X) + ',' +
    IntToStr(s.Origin.Y) + ') ' + s.Tags[1] + ' ' + s.Tags[2] + ' ' + s.Tags[3]);
end;

begin
  a := Make('a', 5);
  b := a;
  b.Name := 'b';
  b.Origin.X := 7;
  b.Tags[2] := 'deux';
  Show('a', a);
  Show('b', b);
  Move(a);
  Show('a after value param', a);
  MoveVar(a);
  Show('a after var param', a);
  b.Origin := a.Origin;
  a.Origin.Y := 0;
  Show('b after nested copy', b);
end.
