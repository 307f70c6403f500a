-- Record-heavy code: 100,000 particles in an array of tables, moved and
-- bounced 20 times, then summed.
local N, STEPS = 100000, 20
local ps = {}
for i = 0, N - 1 do
  ps[i] = { x = (i * 37) % 1000, y = (i * 91) % 1000,
            vx = (i % 7) - 3, vy = (i % 5) - 2, hits = 0 }
end
for _ = 1, STEPS do
  for i = 0, N - 1 do
    local p = ps[i]
    p.x = p.x + p.vx
    p.y = p.y + p.vy
    if p.x < 0 or p.x >= 1000 then p.vx = -p.vx; p.hits = p.hits + 1 end
    if p.y < 0 or p.y >= 1000 then p.vy = -p.vy; p.hits = p.hits + 1 end
  end
end
local sum = 0
for i = 0, N - 1 do local p = ps[i]; sum = sum + p.x * 3 + p.y * 5 + p.hits end
print(sum)
