-- string building through a table: 10^6 pieces joined by table.concat
local parts = {}
for i = 1, 1000000 do parts[i] = 'piece' .. (i % 100) end
local joined = table.concat(parts, ',')
print(#joined)
