-- Twin of parse.pas: delimited lines taken apart with find and sub, fields summed.
local lines = 100000
local sum_id, sum_amount, sum_qty, name_chars, flagged, dated = 0, 0, 0, 0, 0, 0
local x = 1
for i = 1, lines do
  x = (x * 75 + 74) % 65537
  local line = "PID" .. tostring(x) .. "|" .. "Patient " .. tostring(x % 997) .. "|" .. tostring(x % 10007) ..
    "|" .. tostring(i % 13) .. "|" .. "2024" .. tostring(10 + i % 3) .. tostring(10 + i % 19) .. "|"
  if x % 5 == 0 then
    line = line .. "F"
  end
  local rest = line
  local field = 0
  while rest ~= "" do
    local value
    local p = string.find(rest, "|", 1, true)
    if p == nil then
      value = rest
      rest = ""
    else
      value = string.sub(rest, 1, p - 1)
      rest = string.sub(rest, p + 1)
    end
    field = field + 1
    if field == 1 then
      sum_id = sum_id + tonumber(string.sub(value, 4))
    elseif field == 2 then
      name_chars = name_chars + #(value:match("^%s*(.-)%s*$"))
    elseif field == 3 then
      sum_amount = sum_amount + tonumber(value)
    elseif field == 4 then
      sum_qty = sum_qty + tonumber(value)
    elseif field == 5 then
      if string.sub(value, 1, 4) == "2024" then dated = dated + 1 end
    elseif field == 6 then
      if value == "F" then flagged = flagged + 1 end
    end
  end
end
print(lines, sum_id, name_chars, sum_amount, sum_qty, dated, flagged)
