var B: Byte;
begin
  B := 300;
end.
