local p = {}
for i = 0, 999 do
  p[i] = { x = i, y = i * 2, vx = i % 7 - 3, vy = i % 5 - 2 }
end
for step = 1, 2000 do
  for i = 0, 999 do
    local q = p[i]
    q.x = q.x + q.vx
    q.y = q.y + q.vy
    if q.x < 0 or q.x > 10000 then q.vx = -q.vx end
    if q.y < 0 or q.y > 10000 then q.vy = -q.vy end
  end
end
local sum = 0
for i = 0, 999 do sum = sum + p[i].x + p[i].y end
print(sum)
