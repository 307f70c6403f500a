{ An uncaught integer division by zero stops the script after the finally
  blocks on the way out have run. }
var
  a, b: Integer;

function Ratio(x, y: Integer): Integer;
begin
  try
    Result := x div y;
  finally
    Writeln('finally in Ratio');
  end;
end;

begin
  a := 10;
  b := 2;
  Writeln('10 div 2 = ' + IntToStr(Ratio(a, b)));
  b := 0;
  Writeln('10 div 0 = ' + IntToStr(Ratio(a, b)));
  Writeln('not reached');
end.
