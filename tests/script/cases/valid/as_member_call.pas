var O: TObject; SL: TStringList;
begin
  O := TStringList.Create;
  try
    (O as TStringList).Add('x');
    (O as TStringList).Add('y');
    Writeln('count: ' + IntToStr((O as TStringList).Count));
    Writeln('first: ' + (O as TStringList)[0]);
    Writeln('text: ' + (O as TStringList).CommaText);
    SL := O as TStringList;
    if (O is TStringList) and ((O as TStringList).IndexOf('y') = 1) then Writeln('index of y: 1');
  finally
    O.Free;
  end;
end.
