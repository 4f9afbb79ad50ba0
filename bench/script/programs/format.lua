-- Twin of format.pas: the same report lines, built with string.format and os.date.
local lines = 50000
-- 2024-01-01 00:00 UTC in seconds since 1970 (os.date with "!" formats UTC, whatever the time zone)
local base = 1704067200
local total = 0
local x = 1
local s
for i = 1, lines do
  x = (x * 75 + 74) % 65537
  local t = base + (x % 3650) * 86400 + (i % 1440) * 60
  local stamp = os.date("!%Y%m%d%H%M%S", t)
  s = string.format("%-12s|%6d|%10.2f|%4X|%s|%s", "Patient " .. tostring(x % 97), i, (x % 100000) / 100, x % 4096,
    os.date("!%d.%m.%Y %H:%M", t), stamp)
  total = total + #s
end
print(total, s)
