{ Format: the common specifiers with width, precision and alignment. %.nf
  rounds half away from zero in decimal, unlike Round. }
var
  n: Integer;
  x: Double;
  s: string;
begin
  n := 42;
  x := 3.14159;
  s := 'abc';
  Writeln(Format('[%d]', [n]));
  Writeln(Format('[%5d] [%-5d] [%.5d]', [n, n, n]));
  Writeln(Format('[%d] [%d]', [-7, 0]));
  Writeln(Format('[%x] [%X] [%.4x]', [255, 255, 255]));
  Writeln(Format('[%f] [%.2f] [%8.3f] [%-8.1f] [%.0f]', [x, x, x, x, x]));
  Writeln(Format('[%.0f] [%.0f] [%.0f] [%.1f]', [0.5, 1.5, 2.5, 0.25]));
  Writeln(Format('[%s] [%6s] [%-6s] [%.2s]', [s, s, s, s]));
  Writeln(Format('[%g] [%g] [%g]', [0.5, 1234567.0, 1e20]));
  Writeln(Format('[%.3e]', [1234.5]));
  Writeln(Format('100%%', []));
  Writeln(Format('%s has %d items costing %.2f', ['cart', 3, 9.5]));
  Writeln(Format('[%*d]', [6, n]));
  Writeln(Format('%1:s %0:s', ['world', 'hello']));
  Writeln(Format('%d', [Int64(5000000000)]));
  Writeln(Format('[%u]', [n]));
end.
