-- String building: append 250,000 short pieces (about 1M characters), then
-- hash the result character by character. Lua strings are immutable, so the
-- pieces go into a buffer table joined once (Lua's own idiom; appending with
-- .. in the loop would be quadratic).
local parts = {}
for i = 1, 250000 do parts[#parts + 1] = tostring(i % 1000) .. ";" end
local s = table.concat(parts)
local h = 0
local byte = string.byte
for i = 1, #s do h = (h * 31 + byte(s, i)) % 1000000007 end
print(#s .. " " .. h)
