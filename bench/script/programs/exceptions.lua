-- Twin of exceptions.pas: errors raised as tables with a class and caught with pcall.
local rounds = 40000
local converted, bad_numbers, own_errors, cleanups, reraised, msg_chars = 0, 0, 0, 0, 0, 0

local function str_to_int(s)
  local v = math.tointeger(tonumber(s))
  if v == nil then
    error({ class = "EConvertError", message = "'" .. s .. "' is not a valid integer value" })
  end
  return v
end

local function check_value(value)
  if value % 7 == 0 then
    error({ class = "Exception", message = "Value " .. tostring(value) .. " is not allowed" })
  end
end

local function process(value)
  local ok, err = pcall(check_value, value)
  cleanups = cleanups + 1
  if not ok then
    error(err)
  end
end

local x = 1
for i = 1, rounds do
  x = (x * 75 + 74) % 65537
  local ok, err = pcall(function()
    local v
    if x % 3 == 0 then
      v = str_to_int("N" .. tostring(x))
    else
      v = str_to_int(tostring(x))
    end
    converted = converted + 1
    process(v)
  end)
  if not ok then
    if err.class == "EConvertError" then
      bad_numbers = bad_numbers + 1
    else
      own_errors = own_errors + 1
      msg_chars = msg_chars + #err.message
    end
  end
  if i % 5 == 0 then
    local ok2 = pcall(function()
      local ok3, err3 = pcall(check_value, i)
      if not ok3 then
        error(err3)
      end
    end)
    if not ok2 then
      reraised = reraised + 1
    end
  end
end
print(converted, bad_numbers, own_errors, cleanups, reraised, msg_chars)
