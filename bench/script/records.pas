{ Record-heavy code: 100,000 particles in a dynamic array of records,
  moved and bounced 20 times, then summed. }
type
  TParticle = record
    X, Y, VX, VY: Integer;
    Hits: Integer;
  end;

const
  N = 100000;
  Steps = 20;

var
  ps: array of TParticle;
  i, s: Integer;
  sum: Int64;
begin
  SetLength(ps, N);
  for i := 0 to N - 1 do
  begin
    ps[i].X := (i * 37) mod 1000;
    ps[i].Y := (i * 91) mod 1000;
    ps[i].VX := (i mod 7) - 3;
    ps[i].VY := (i mod 5) - 2;
    ps[i].Hits := 0;
  end;
  for s := 1 to Steps do
    for i := 0 to N - 1 do
    begin
      ps[i].X := ps[i].X + ps[i].VX;
      ps[i].Y := ps[i].Y + ps[i].VY;
      if (ps[i].X < 0) or (ps[i].X >= 1000) then
      begin
        ps[i].VX := -ps[i].VX;
        ps[i].Hits := ps[i].Hits + 1;
      end;
      if (ps[i].Y < 0) or (ps[i].Y >= 1000) then
      begin
        ps[i].VY := -ps[i].VY;
        ps[i].Hits := ps[i].Hits + 1;
      end;
    end;
  sum := 0;
  for i := 0 to N - 1 do
    sum := sum + ps[i].X * 3 + ps[i].Y * 5 + ps[i].Hits;
  Writeln(IntToStr(sum));
end.
