local parts = {}
local len = 0
-- same work as the others: append to one growing string (through a buffer, as Lua code does)
for i = 1, 1000000 do
  parts[#parts + 1] = tostring(i % 1000)
  if i % 100 == 0 then parts[#parts + 1] = "," end
end
local s = table.concat(parts)
local n = 0
for i = 1, 200000 do
  local t = string.sub(s, i * 5, i * 5 + 3)
  if string.find(t, "7", 1, true) then n = n + 1 end
end
print(#s, n)
