-- String building and searching: 10000 numbered pieces appended to one
-- string, then a search for the last piece, 300 times.
local s = ""
for i = 1, 10000 do
  local t = "k" .. i .. ";"
  s = s .. t
end
local n, p = 0, -1
for i = 1, 300 do
  local at = string.find(s, "k9999;", 1, true)
  if at then
    n = n + 1
    p = at - 1
  end
end
print(#s .. " " .. n .. " " .. p)
