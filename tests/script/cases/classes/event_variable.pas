{ A variable of a host-declared event type calls the script routine it holds,
  including the routine declared last; nil compares equal to an empty one. }
var N: TNotifyEvent; F: TFont;

procedure First(Sender: TObject);
begin
  Writeln('first, sender nil: ' + IntToStr(Ord(Sender = nil)));
end;

procedure Last(Sender: TObject);
begin
  Writeln('last, sender: ' + Sender.ClassName);
end;

begin
  if N = nil then Writeln('empty');
  F := TFont.Create;
  N := @First;
  N(nil);
  N := @Last;
  if N <> nil then N(F);
  F.OnChange := N;
  F.Size := 20;
  F.Free;
end.
