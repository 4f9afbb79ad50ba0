-- Twin of stringlist.pas: lines built, sorted without case, joined with CR LF and written out.
local lines = 100000
local out_file = "/tmp/hv_bench_stringlist_lua.txt"
local l = {}
for i = 1, lines do
  l[#l + 1] = "record " .. tostring((i * 7919) % 100003) .. " of the day"
end
table.sort(l, function(a, b) return a:lower() < b:lower() end)
local s = table.concat(l, "\r\n") .. "\r\n"
local f = assert(io.open(out_file, "wb"))
f:write(s)
f:close()
print(#l, #s, l[1], l[#l])
