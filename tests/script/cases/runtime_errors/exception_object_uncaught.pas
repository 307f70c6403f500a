{ An exception object that no handler catches ends the run with its
  message. }
procedure Fail;
begin
  raise Exception.Create('the object''s message');
end;

begin
  Writeln('before');
  try
    Fail;
  except
    on E: Exception do
    begin
      Writeln('caught ' + E.Message);
      raise;
    end;
  end;
end.
