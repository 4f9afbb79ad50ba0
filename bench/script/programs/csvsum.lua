-- Twin of csvsum.pas: the export read line by line, each line split at "," into a table of
-- fields, the fields read by index. The file's path is the first argument.
local count, sum_qty, flagged, amount = 0, 0, 0, 0.0
local first = true
for line in io.lines(arg[1]) do
  if first then
    first = false
  else
    line = line:gsub("\r$", "")
    local fields = {}
    for field in string.gmatch(line .. ",", "([^,]*),") do
      fields[#fields + 1] = field
    end
    local qty = tonumber(fields[3])
    count = count + 1
    sum_qty = sum_qty + qty
    amount = amount + qty * tonumber(fields[4])
    if fields[6] == "Y" then flagged = flagged + 1 end
  end
end
print(count, sum_qty, string.format("%.2f", amount), flagged)
