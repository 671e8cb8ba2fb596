-- modules through the registry, debug information, hooks, tracebacks and
-- the collector's options (this build's own behaviour)
local reg = debug.getregistry()
reg['Scripts.Mod'] = loadstring('module(..., package.seeall) loaded_count = (loaded_count or 0) + 1 function hello() return "hi from " .. _NAME end')
local m = require('Scripts.Mod')
print(m.hello(), m._PACKAGE, require('Scripts.Mod') == m, m.loaded_count)
print(pcall(require, 'Nope'))
print(package.path, package.cpath, package.loadlib('a', 'b'))

local function where() local info = debug.getinfo(1, 'nSl') return info.short_src, info.currentline, info.what, info.name end
print(where())
local info = debug.getinfo(print)
print(info.what, info.short_src, info.source, info.currentline, info.nups)
local function two(a, b) local c = a + b return debug.getlocal(1, 3) end
print(two(1, 2))
print(debug.getinfo(100), pcall(debug.getlocal, 100, 1))
local up = 5
local function useup() return up end
print(debug.getupvalue(useup, 1), debug.setupvalue(useup, 1, 6), useup())

local events = {}
debug.sethook(function(ev, line) events[#events + 1] = ev .. (line and (':' .. line) or '') end, 'crl')
local function hooked() return 1 end
hooked()
debug.sethook()
print(table.concat(events, ' '))
print(debug.gethook())
local counts = 0
debug.sethook(function(ev) counts = counts + 1 end, '', 1)
for i = 1, 10 do end
debug.sethook()
print(counts > 5)

local function deep(n) if n == 0 then return debug.traceback('deep') end return (deep(n - 1)) end
print(deep(30))
print(type(debug.traceback({})))
print(debug.traceback('short', 1))

print(collectgarbage('stop'), collectgarbage('restart'), collectgarbage('collect'))
print(type(collectgarbage('count')), collectgarbage('step', 0) ~= nil)
print(collectgarbage('setpause', 200), collectgarbage('setstepmul', 200), collectgarbage('setpause', 200))
print(pcall(collectgarbage, 'nope'))
