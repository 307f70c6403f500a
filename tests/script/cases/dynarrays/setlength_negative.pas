{ SetLength of a dynamic array to a negative length raises a range error
  and leaves the array as it was. }
var
  a: array of Integer;
  n: Integer;
begin
  SetLength(a, 3);
  a[2] := 7;
  n := -1;
  try
    SetLength(a, n);
    Writeln('no error');
  except
    on E: Exception do Writeln('negative length: ' + E.ClassName);
  end;
  Writeln('length kept: ' + IntToStr(Length(a)) + ', last element: ' + IntToStr(a[2]));
  SetLength(a, 0);
  Writeln('length zero: ' + IntToStr(Length(a)));
end.
