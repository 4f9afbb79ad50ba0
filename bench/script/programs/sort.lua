local a = {}
local seed = 12345
for i = 1, 200000 do
  seed = seed * 48271 % 2147483647
  a[i] = "k" .. tostring(seed)
end
local function quicksort(lo, hi)
  while lo < hi do
    local p = a[(lo + hi) // 2]
    local i, j = lo, hi
    while i <= j do
      while a[i] < p do i = i + 1 end
      while a[j] > p do j = j - 1 end
      if i <= j then
        a[i], a[j] = a[j], a[i]
        i = i + 1; j = j - 1
      end
    end
    if j - lo < hi - i then
      quicksort(lo, j); lo = i
    else
      quicksort(i, hi); hi = j
    end
  end
end
quicksort(1, #a)
local ok = true
for i = 2, #a do if a[i - 1] > a[i] then ok = false end end
print(ok and "True" or "False", a[1], a[#a])
