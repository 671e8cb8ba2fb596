-- string building by the concatenation operator: 10^6 short strings, and
-- lines grown one piece at a time
local total = 0
for i = 1, 1000000 do
  local s = 'item' .. i .. ':' .. (i % 7)
  total = total + #s
end
local line = ''
for i = 1, 200000 do
  line = line .. 'x'
  if #line >= 200 then total = total + #line line = '' end
end
print(total)
