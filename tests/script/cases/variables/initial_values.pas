{ Every variable starts zeroed: globals and locals alike, record fields,
  array elements, strings empty, Booleans False, Variants unassigned, and a
  function's Result before it is assigned. }
type
  TRec = record
    N: Integer;
    S: string;
    B: Boolean;
    D: Double;
  end;

var
  gi: Integer;
  gs: string;
  gr: TRec;

function Untouched: Integer;
begin
end;

function UntouchedText: string;
begin
end;

procedure Locals;
var
  i: Integer;
  c: Cardinal;
  s: string;
  w: WideString;
  b: Boolean;
  r: TRec;
  a: array[1..3] of Integer;
  d: array of Integer;
  v: Variant;
  x: Double;
begin
  Writeln('local integer ' + IntToStr(i) + ', cardinal ' + IntToStr(c));
  Writeln('local strings [' + s + '] [' + w + ']');
  Writeln('local Boolean ' + IntToStr(Ord(b)) + ', Double ' + FloatToStr(x));
  Writeln('local record ' + IntToStr(r.N) + ' [' + r.S + '] ' + IntToStr(Ord(r.B)) + ' ' + FloatToStr(r.D));
  Writeln('local array ' + IntToStr(a[1] + a[2] + a[3]) + ', dynamic length ' + IntToStr(Length(d)));
  Writeln('local Variant empty ' + IntToStr(Ord(VarIsEmpty(v))));
  i := 5;
  s := 'set';
end;

begin
  Writeln('global ' + IntToStr(gi) + ' [' + gs + '] ' + IntToStr(gr.N) + ' [' + gr.S + ']');
  Locals;
  Locals;
  Writeln('Result starts at ' + IntToStr(Untouched) + ' and [' + UntouchedText + ']');
end.
