-- portable
-- the libraries' failure messages, each raised by the call that checks it
local function try(f, ...)
  local results = {pcall(f, ...)}
  print(tostring(results[1]), tostring(results[2]))
end

-- base library
try(print, setmetatable({}, {__tostring = function() return {} end}))
try(tonumber, '10', 99)
try(tonumber, '10', 1)
try(assert, false)
try(assert, nil, 'given %d message')
try(setmetatable, {}, 1)
try(setmetatable, setmetatable({}, {__metatable = 'locked'}), {})
try(getfenv, -1)
try(getfenv, 50)
try(setfenv, 50, {})
local function envOfCaller() return getfenv(2) end
try(function() return envOfCaller() end)
try(setfenv, print, {})
print((select(2, load(function() return {} end)):match('^[^\n]*')))
try(unpack, {}, 1, 1e8)
try(select, 0, 'a')
try(select, -4, 'a', 'b', 'c')
try(newproxy, 1)
try(newproxy, {})
try(collectgarbage, 'nope')

-- coroutines
try(coroutine.resume, 1)
try(coroutine.status, {})
try(coroutine.create, print)
local dead = coroutine.create(function() end)
coroutine.resume(dead)
print(coroutine.resume(dead))
local many = {}
for i = 1, 7990 do many[i] = i end
local function resumeWithMore(co, ...) return coroutine.resume(co, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, ...) end
try(resumeWithMore, coroutine.create(function(...) return select('#', ...) end), unpack(many))
local giver = coroutine.create(function(...) return 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, ... end)
try(coroutine.resume, giver, unpack(many))
local running
running = coroutine.create(function() return coroutine.resume(running) end)
print(coroutine.resume(running))

-- table library
try(table.insert, {}, 1, 2, 3)
try(table.insert, {})
try(table.setn, {}, 1)
try(table.concat, {1, {}, 3})
try(table.concat, {'a', 'b'}, ',', 1, 3)
try(table.sort, {5, 3, 1, 4, 2, 8, 7, 6}, function(a, b) return true end)
try(table.sort, {1, 'x', 2})

-- math library
try(math.random, 0)
try(math.random, 5, 4)
try(math.random, 1, 2, 3)
try(math.floor, 'x')

-- string library
try(string.byte, string.rep('x', 9000), 1, -1)
try(string.rep)
try(string.char, 256)
try(string.char, -1)
try(string.dump, print)
try(string.format, '%-+ #0-d', 1)
try(string.format, '%100d', 1)
try(string.format, '%.100f', 1)
try(string.format, '%y', 1)
try(string.format, '%d')
try(string.find, 'a', '%')
try(string.find, 'a', '[a')
try(string.find, 'a', '[%')
try(string.find, 'a', '%f')
try(string.find, 'a', '%b')
try(string.find, 'a', '%1')
try(string.find, 'a', '(a)%2')
try(string.match, 'a', 'a)')
try(string.find, 'a', '(a')
try(string.find, 'a', string.rep('()', 33))
try(string.gsub, 'a', 'a', true)
try(string.gsub, 'a', 'a', {a = {}})
try(string.gsub, 'a', 'a', function() return true end)
try(string.gsub, 'abc', '%w', '%2')
try(string.gmatch('a', '%'))

-- debug library
try(debug.getinfo, {})
try(debug.getinfo, 1, 'q')
try(debug.getlocal, 50, 1)
try(debug.setlocal, 50, 1, 0)
try(debug.getinfo, 'x')
try(debug.setfenv, 1, {})
print(debug.getinfo(50))

-- package library
try(module, 'fromc')
