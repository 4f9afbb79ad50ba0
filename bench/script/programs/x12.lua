-- Twin of x12.pas: the interchange read whole, segments and elements walked with gmatch, the
-- components counted with gsub, counts kept in a table per segment ID. The path is the first argument.
local f = assert(io.open(arg[1], "rb"))
local data = f:read("a")
f:close()
local counts = {}
for seg in string.gmatch(data, "[^~]+") do
  local id = string.match(seg, "^[^*]*")
  local c = counts[id]
  if not c then
    c = {0, 0, 0}
    counts[id] = c
  end
  c[1] = c[1] + 1
  local rest = string.sub(seg, #id + 2)
  if #id < #seg then
    for element in string.gmatch(rest .. "*", "([^*]*)%*") do
      c[2] = c[2] + 1
      local _, n = string.gsub(element, ":", ":")
      c[3] = c[3] + n
    end
  end
end
local ids = {}
for id in pairs(counts) do ids[#ids + 1] = id end
table.sort(ids)
local out = {}
for _, id in ipairs(ids) do
  local c = counts[id]
  out[#out + 1] = id .. " " .. c[1] .. " " .. c[2] .. " " .. c[3]
end
print(table.concat(out, " "))
