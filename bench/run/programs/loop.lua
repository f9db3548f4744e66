-- Integer loop: arithmetic on two locals, 10 million rounds.
local s = 0
for i = 1, 10000000 do
  s = s + i % 7 + (i & 15)
end
print(s)
