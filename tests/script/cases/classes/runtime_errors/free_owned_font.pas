{ A bitmap's canvas font belongs to the canvas: a script may not free it. }
var B: TBitmap;
begin
  B := TBitmap.Create;
  Writeln('created');
  B.Canvas.Font.Free;
  Writeln('not reached');
  B.Free;
end.
