local s = 0
for i = 1, 30000000 do
  s = (s + i * 7 + (i % 13)) % 1000003
end
print(s)
