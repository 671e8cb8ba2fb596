-- portable
print(pcall(error, 'msg'))
print(pcall(error, 'msg', 0))
print(pcall(error))
print(select('#', pcall(error, {1})), type(select(2, pcall(error, {1}))))
local function lvl() error('where', 2) end
print(pcall(function() lvl() end))
print(select('#', pcall(error, nil)))
print(xpcall(function() error('x') end, function(m) return 'handled: ' .. m end))
print(xpcall(function() return 1, 2 end, print))
print(pcall(function() local x = nil; return x.y end))
print(pcall(function() return 1 + {} end))
print(pcall(function() return #nil end))
print(pcall(function() undefinedfunc() end))
print(pcall(string.rep))
print(pcall(string.sub, 'x', {}))
print(pcall(setmetatable, 1, {}))
print(pcall(assert, false))
print(pcall(assert, nil, 'custom'))
print(assert(1, 'unused'), select('#', assert(1, 2, 3)))
local env = {print = print, x = 'env x'}
local function f() return x end
x = 'global x'
print(f())
setfenv(f, env)
print(f(), getfenv(f) == env, getfenv(print) == _G)
local function g() setfenv(1, {print = print}) y = 5 return y end
print(g(), y)
print(pcall(setfenv, print, {}))
print(loadstring('return 1 +')) 
print(loadstring('return ...', 'chunk')(4, 5))
local parts, i = {'return ', '2 ', '* 21'}, 0
print(load(function() i = i + 1 return parts[i] end)())
print(pcall(loadstring('error("in load")', '=mine')))
print(tostring(nil), tostring(1.5), tostring('s'), tonumber('  0x1F  '), tonumber('1e2'), tonumber('z'), tonumber('7', 8))
print(rawequal('a', 'a'), rawequal({}, {}), rawlen, type(print), type(nil))
