var F: TFont; P: TPen; B: TBitmap; S: TFontStyles;
begin
  F := TFont.Create;
  Writeln('name: ' + F.Name);
  Writeln('size: ' + IntToStr(F.Size) + ' height: ' + IntToStr(F.Height));
  F.Size := 12;
  Writeln('size 12 height: ' + IntToStr(F.Height));
  F.Name := 'Arial';
  F.Color := clRed;
  Writeln('color: ' + IntToStr(F.Color) + ' is red: ' + IntToStr(Ord(F.Color = clRed)));
  Writeln('window text: ' + IntToStr(clWindowText));
  Writeln('no style: ' + IntToStr(Ord(F.Style = [])));
  F.Style := [fsBold, fsItalic];
  S := F.Style;
  Writeln('bold: ' + IntToStr(Ord(fsBold in F.Style)) + ' italic: ' + IntToStr(Ord(fsItalic in S))
    + ' underline: ' + IntToStr(Ord(fsUnderline in F.Style)) + ' same: ' + IntToStr(Ord(S = [fsItalic, fsBold])));
  F.Style := F.Style - [fsBold] + [fsStrikeOut];
  Writeln('bold: ' + IntToStr(Ord(fsBold in F.Style)) + ' strike out: ' + IntToStr(Ord(fsStrikeOut in F.Style)));
  S := [];
  Writeln('copy kept: ' + IntToStr(Ord(F.Style = [fsItalic, fsStrikeOut])));
  F.Free;
  P := TPen.Create;
  P.Width := 3;
  P.Style := psDot;
  Writeln('pen width: ' + IntToStr(P.Width) + ' dot: ' + IntToStr(Ord(P.Style = psDot)));
  P.Free;
  B := TBitmap.Create;
  B.Width := 4;
  B.Height := 3;
  B.Canvas.Pixels[1, 2] := clBlue;
  Writeln('bitmap: ' + IntToStr(B.Width) + 'x' + IntToStr(B.Height) + ' pixel: ' + IntToStr(B.Canvas.Pixels[1, 2]));
  Writeln('outside: ' + IntToStr(B.Canvas.Pixels[9, 9]));
  B.Canvas.Font.Size := 10;
  Writeln('canvas font height: ' + IntToStr(B.Canvas.Font.Height));
  B.Free;
end.
