{ Procedural values compared: @P with nil (whether P is assigned), P with
  nil, two procedural values with each other and with @Routine, for
  variables, record fields and array elements. }
type
  TIntFn = function(x: Integer): Integer;
  THolder = record
    Name: string;
    Fn: TIntFn;
  end;

var
  f, g: TIntFn;
  h: THolder;
  table: array[0..1] of TIntFn;

function Twice(x: Integer): Integer;
begin
  Result := x * 2;
end;

function Square(x: Integer): Integer;
begin
  Result := x * x;
end;

function Yes(b: Boolean): string;
begin
  if b then Result := 'yes' else Result := 'no';
end;

procedure Check(const Fn: TIntFn);
begin
  if @Fn <> nil then Writeln('param assigned: ' + IntToStr(Fn(7)))
  else Writeln('param nil');
end;

begin
  Writeln('@f = nil: ' + Yes(@f = nil));
  Writeln('@f <> nil: ' + Yes(@f <> nil));
  Writeln('nil = @f: ' + Yes(nil = @f));
  f := @Twice;
  Writeln('after f := @Twice, @f <> nil: ' + Yes(@f <> nil));
  Writeln('f <> nil: ' + Yes(f <> nil));
  Writeln('@f = @Twice: ' + Yes(@f = @Twice));
  Writeln('@f = @Square: ' + Yes(@f = @Square));
  Writeln('f = g: ' + Yes(f = g));
  g := @Square;
  Writeln('f <> g: ' + Yes(f <> g));
  g := f;
  Writeln('after g := f, @f = @g: ' + Yes(@f = @g));
  Writeln('call through @g: ' + IntToStr(g(5)));
  Writeln('field nil: ' + Yes(@h.Fn = nil));
  h.Fn := @Square;
  Writeln('field is Square: ' + Yes(@h.Fn = @Square));
  Writeln('element nil: ' + Yes(@table[1] = nil));
  table[1] := h.Fn;
  Writeln('element = field: ' + Yes(@table[1] = @h.Fn));
  if @table[0] = nil then table[0] := @Twice;
  Writeln('element 0 set: ' + IntToStr(table[0](4)));
  Check(f);
  f := nil;
  Check(f);
  Writeln('after f := nil, @f = nil: ' + Yes(@f = nil));
end.
