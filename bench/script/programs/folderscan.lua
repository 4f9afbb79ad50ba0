-- Twin of folderscan.pas: the folder listed with LuaFileSystem (lua-filesystem), the first line
-- of each file read with read("l"). The folder is the first argument.
local lfs = require("lfs")
local dir = arg[1] .. "/"
local count, sum, chars = 0, 0, 0
for name in lfs.dir(dir) do
  if string.sub(name, -4) == ".txt" then
    local f = assert(io.open(dir .. name, "rb"))
    local first = string.match(f:read("l"), "^[^\r]*")
    f:close()
    chars = chars + #first
    sum = sum + tonumber(string.match(first, "^[^|]*|([^|]*)|"))
    count = count + 1
  end
end
print(count, sum, chars)
