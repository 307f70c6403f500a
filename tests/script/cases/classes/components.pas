var Root, A, B: TComponent;
begin
  Root := TComponent.Create(nil);
  A := TComponent.Create(Root);
  A.Name := 'First';
  B := TComponent.Create(Root);
  B.Name := 'Second';
  B.Tag := 7;
  Writeln('count: ' + IntToStr(Root.ComponentCount));
  Writeln('found tag: ' + IntToStr(Root.FindComponent('second').Tag));
  Writeln('component 0: ' + Root.Components[0].Name);
  if A.Owner = Root then Writeln('owner is root');
  if not Assigned(Root.FindComponent('none')) then Writeln('none is nil');
  try
    B.Name := 'First';
  except
    Writeln('rename: ' + ExceptionToString(ExceptionType, ExceptionParam));
  end;
  A.Free;
  Writeln('after free: ' + IntToStr(Root.ComponentCount));
  Root.Free;
end.
