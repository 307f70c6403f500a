-- Integer array loops: fill 1M elements, then 10 passes that transform
-- every element and sum them all.
local N, PASSES = 1000000, 10
local a = {}
for i = 0, N - 1 do a[i] = (i * 7) % 1000 end
local sum = 0
for p = 1, PASSES do
  for i = 0, N - 1 do a[i] = (a[i] * 3 + p) % 1000003 end
  for i = 0, N - 1 do sum = sum + a[i] end
end
print(sum)
