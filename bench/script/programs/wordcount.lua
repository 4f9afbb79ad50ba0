-- Twin of wordcount.pas: the same text, counted without regard to case in a table, keys sorted.
local words = 100000
local syl = { [0] = "ka", "lo", "mi", "ne", "ru", "sa", "ti", "vo" }
local text = {}
local x = 1
for i = 1, words do
  x = (x * 75 + 74) % 65537
  local w
  if x % 4 == 0 then
    w = "ID" .. tostring(x % 3001)
  else
    local k = x // 4
    w = syl[k % 8]
    k = k // 8
    while k % 3 ~= 0 do
      w = w .. syl[k % 8]
      k = k // 8
    end
    if x % 5 == 0 then
      w = string.upper(string.sub(w, 1, 1)) .. string.sub(w, 2)
    end
  end
  text[#text + 1] = w
end

local counts = {}
for i = 1, #text do
  local key = string.lower(text[i])
  counts[key] = (counts[key] or 0) + 1
end
local seen = {}
for key in pairs(counts) do
  seen[#seen + 1] = key
end
table.sort(seen)

local totals, letters = {}, 0
local best = 1
for i = 1, #seen do
  local letter = string.sub(seen[i], 1, 1)
  if totals[letter] == nil then
    letters = letters + 1
  end
  totals[letter] = (totals[letter] or 0) + counts[seen[i]]
  if counts[seen[i]] > counts[seen[best]] then
    best = i
  end
end
print(#seen, seen[1], seen[#seen], seen[best], counts[seen[best]], totals["i"], totals["k"], totals["v"], letters)
