{ Freeing a sub-object that its parent owns is a catchable error; the parent
  stays usable and frees it itself. }
var B: TBitmap; P: TPicture;

procedure TryFree(O: TObject; const What: string);
begin
  try
    O.Free;
    Writeln(What + ': freed');
  except
    Writeln(What + ': ' + ExceptionToString(ExceptionType, ExceptionParam));
  end;
end;

begin
  B := TBitmap.Create;
  B.Width := 2;
  B.Height := 2;
  TryFree(B.Canvas, 'canvas');
  TryFree(B.Canvas.Font, 'font');
  TryFree(B.Canvas.Pen, 'pen');
  TryFree(B.Canvas.Brush, 'brush');
  B.Canvas.Pixels[1, 1] := clRed;
  Writeln('still drawn: ' + IntToStr(Ord(B.Canvas.Pixels[1, 1] = clRed)));
  B.Canvas.Font.Size := 9;
  Writeln('font still there: ' + IntToStr(B.Canvas.Font.Size));
  TryFree(B, 'bitmap');
  P := TPicture.Create;
  P.Bitmap.Width := 3;
  TryFree(P.Graphic, 'graphic');
  Writeln('graphic width: ' + IntToStr(P.Graphic.Width));
  TryFree(P, 'picture');
end.
