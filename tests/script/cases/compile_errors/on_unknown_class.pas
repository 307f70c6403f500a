{ An on handler names a class the script does not know. }
begin
  try
    raise Exception.Create('x');
  except
    on E: ENoSuchClass do Writeln('never');
  end;
end.
