-- portable
local t = {5, 2, 8, 1, 9, 3, 7, 4, 6}
table.sort(t)
print(table.concat(t, ' '))
table.sort(t, function(a, b) return a > b end)
print(table.concat(t, ' '))
local people = {{n = 'bo', a = 30}, {n = 'al', a = 25}, {n = 'cy', a = 35}, {n = 'di', a = 25}}
table.sort(people, function(x, y) if x.a ~= y.a then return x.a < y.a end return x.n < y.n end)
for _, p in ipairs(people) do print(p.n, p.a) end
local words = {'pear', 'apple', 'fig', 'banana'}
table.sort(words)
print(table.concat(words, ','))
local big = {}
for i = 1, 500 do big[i] = (i * 7919) % 1000 end
table.sort(big)
local ok = true
for i = 2, #big do if big[i - 1] > big[i] then ok = false end end
print(ok, big[1], big[500])
print(pcall(table.sort, {1, 'x', 2}))
print(table.concat({}), table.concat({1, 2, 3}, ', ', 2, 3), table.concat({'a', 'b'}, nil))
local q = {1, 2, 3}
table.insert(q, 2, 'x')
print(table.concat(q, ','), table.remove(q), table.remove(q, 1), table.concat(q, ','))
print(table.getn({1, 2, 3}), #{n = 1})
table.foreachi({'a', 'b'}, function(i, v) print(i, v) end)
print(string.format('%5d|%-5d|%05d|%+d|%x|%X|%o', 42, 42, 42, 42, 255, 255, 8))
print(string.format('%s|%10s|%-10s|%.2s', 'abc', 'abc', 'abc', 'abc'))
print(string.format('%c%c%c', 76, 117, 97), string.format('%%'), string.format('%q', 'say "hi"\n'))
print(string.format('%5.1f|%.3f|%g|%g', 3.25, 0.5, 100, 0.25))
print(string.format('%3d|%i', 7, -12), string.format('%s %s', 1, 2))
