var MS: TMemoryStream; SS: TStringStream; Buf: string; N: Integer;
begin
  MS := TMemoryStream.Create;
  try
    N := MS.Write('hello world', 11);
    Writeln('written: ' + IntToStr(N) + ' size: ' + IntToStr(MS.Size) + ' pos: ' + IntToStr(MS.Position));
    MS.Seek(6, soFromBeginning);
    N := MS.Read(Buf, 100);
    Writeln('read ' + IntToStr(N) + ': ' + Buf);
    MS.Seek(-5, soFromEnd);
    MS.Read(Buf, 2);
    Writeln('from end: ' + Buf);
    MS.Position := 0;
    MS.Write('J', 1);
    MS.Position := 0;
    MS.ReadBuffer(Buf, 5);
    Writeln('rewritten: ' + Buf);
    MS.Write('ab', 10);
    Writeln('short buffer size: ' + IntToStr(MS.Size));
    try
      MS.Position := MS.Size - 2;
      MS.ReadBuffer(Buf, 5);
      Writeln('no error');
    except
      Writeln('read past end: ' + ExceptionToString(ExceptionType, ExceptionParam));
    end;
  finally
    MS.Free;
  end;
  SS := TStringStream.Create('abc');
  try
    SS.Seek(0, soFromEnd);
    SS.WriteString('def');
    Writeln('data: ' + SS.DataString);
    SS.Position := 1;
    Writeln('readstring: ' + SS.ReadString(3));
    Writeln('pos after: ' + IntToStr(SS.Position));
  finally
    SS.Free;
  end;
end.
