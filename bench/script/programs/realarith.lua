-- Twin of realarith.pas: Fib(27) on floats by recursion, then a 120x120 matrix product.
local n = 120

local function fib(x)
  if x < 2 then
    return x
  else
    return fib(x - 1) + fib(x - 2)
  end
end

local a, b, c = {}, {}, {}
for i = 0, n - 1 do
  a[i], b[i], c[i] = {}, {}, {}
  for j = 0, n - 1 do
    a[i][j] = ((i * n + j) % 17) / 7 - 1.125
    b[i][j] = ((i + 2 * j) % 11) * 0.25 + 0.5
    c[i][j] = 0.0
  end
end
for i = 0, n - 1 do
  for j = 0, n - 1 do
    local s = 0.0
    for k = 0, n - 1 do
      s = s + a[i][k] * b[k][j]
    end
    c[i][j] = s
  end
end
local sum, trace = 0.0, 0.0
for i = 0, n - 1 do
  for j = 0, n - 1 do
    sum = sum + c[i][j]
  end
  trace = trace + c[i][i]
end
print(string.format("%.1f %.6f %.6f %.6f", fib(27.0), sum, trace, c[n - 1][n // 2]))
