{ Two number literals assigned to a Currency fold as Currency: each is its
  exact value, and the result is rounded once, half to even. Division and a
  literal with digits below the ten-thousandths keep the float fold. }
var
  c: Currency;
  v: Variant;

function S(v: Variant): string;
begin
  Result := v;
end;

procedure Show(const what: string; x: Currency);
begin
  v := x;
  Writeln(what + ': ' + S(v));
end;

begin
  c := 0.0005 * 0.5;
  Show('0.0005 * 0.5', c);
  c := 123.4567 * 0.5;
  Show('123.4567 * 0.5', c);
  c := 0.0003 * 0.5;
  Show('0.0003 * 0.5', c);
  c := 0.0015 * 0.5;
  Show('0.0015 * 0.5', c);
  c := 3 * 0.0005;
  Show('3 * 0.0005', c);
  c := 0.1 + 0.2;
  Show('0.1 + 0.2', c);
  c := 922337203685477.5 - 0.5;
  Show('near the top', c);
  Show('as an argument', 0.0005 * 0.5);
  c := 1.0 / 3.0 * 3.0;
  Show('1.0 / 3.0 * 3.0', c);
  c := 0.00005 * 3;
  Show('0.00005 * 3', c);
end.
