-- Array sorting: insertion sort of 5000 pseudo-random integers.
local a = {}
local n = 5000
local seed = 12345
for i = 0, n - 1 do
  seed = (seed * 1103515245 + 12345) & 2147483647
  a[i] = seed % 100000
end
for i = 1, n - 1 do
  local t = a[i]
  local j = i - 1
  while j >= 0 do
    if a[j] <= t then
      break
    end
    a[j + 1] = a[j]
    j = j - 1
  end
  a[j + 1] = t
end
print(a[0] .. " " .. a[n // 2] .. " " .. a[n - 1])
