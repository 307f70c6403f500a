{ Objects compare with nil and with each other by identity, either side first. }
var Root, X: TComponent;
begin
  Root := TComponent.Create(nil);
  X := TComponent.Create(Root);
  X.Name := 'x';
  if Root.FindComponent('x') = nil then Writeln('nil!') else Writeln('found');
  if Root.FindComponent('y') = nil then Writeln('y nil');
  if Root.FindComponent('x') <> nil then Writeln('x not nil');
  if nil = Root.FindComponent('y') then Writeln('nil first');
  if Root.FindComponent('x') = X then Writeln('same object');
  if X <> Root then Writeln('different objects');
  if TObject(X) = Root then Writeln('wrong');
  if nil = nil then Writeln('nil=nil');
  Root.Free;
end.
