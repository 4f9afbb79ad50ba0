-- Twin of filesum.pas: the export read line by line, fields taken apart with one pattern, the
-- code looked up in a table. The file's path is the first argument.
local groups = {}
for i = 0, 19 do
  groups["C" .. (10 + i)] = i % 4 + 1
end
local group_qty = {0, 0, 0, 0}
local count, sum_id, name_chars, sum_qty, flagged, total = 0, 0, 0, 0, 0, 0.0
local first = true
for line in io.lines(arg[1]) do
  if first then
    first = false
  else
    local id, name, qty, price, code, flag = string.match(line, "^([^,]*),([^,]*),([^,]*),([^,]*),([^,]*),([^\r]*)")
    qty = tonumber(qty)
    count = count + 1
    sum_id = sum_id + tonumber(id)
    name_chars = name_chars + #name
    sum_qty = sum_qty + qty
    total = total + qty * tonumber(price)
    if flag == "Y" then flagged = flagged + 1 end
    local g = groups[code]
    group_qty[g] = group_qty[g] + qty
  end
end
print(count, sum_id, name_chars, sum_qty, string.format("%.2f", total), flagged,
  group_qty[1], group_qty[2], group_qty[3], group_qty[4])
