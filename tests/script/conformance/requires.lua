-- require and module over chunks registered by name (no file search here)
local registry = debug.getregistry()
local function register(name, source) registry[name] = assert(loadstring(source, '=' .. name)) end

-- a registered chunk runs once; a second require returns the stored value
register('Scripts.Counter', 'runs = (runs or 0) + 1 return {name = ...}')
local first = require('Scripts.Counter')
local second = require('Scripts.Counter')
print(runs, first == second, first.name, package.loaded['Scripts.Counter'] == first)

-- a chunk that returns nothing is stored as true; one that sets its own
-- package.loaded entry keeps that value
register('Quiet', 'quietRuns = (quietRuns or 0) + 1')
print(require('Quiet'), require('Quiet'), quietRuns)
register('SelfStored', 'package.loaded[...] = "stored by the chunk"')
print(require('SelfStored'))

-- nothing registered: the name and an empty list of loader messages
print(pcall(require, 'Nope'))
-- package.preload is not consulted
package.preload.Preloaded = function() return 'from preload' end
print(pcall(require, 'Preloaded'))

-- a module that requires itself, and one that failed before
register('Self', 'require("Self")')
print(pcall(require, 'Self'))
register('Broken', 'error("broken module")')
print(pcall(require, 'Broken'))
print(pcall(require, 'Broken'))

-- the loaders list: string results are appended to the message; the first
-- function result opens the module
local loaders = package.loaders
package.loaders = {function(name) return '\n\tno entry ' .. name end, loaders[1]}
print(pcall(require, 'Missing.Too'))
package.loaders[3] = function(name) return function(n) return 'opened ' .. n end end
print(require('Late'))
package.loaders = 'not a table'
print(pcall(require, 'Other'))
package.loaders = loaders

-- module: the table through package.loaded and the dotted global path
register('a.b.mod', 'module(..., package.seeall) value = 3 function get() return value + #tostring(10) end')
local m = require('a.b.mod')
print(m == a.b.mod, m._NAME, m._PACKAGE, m._M == m, m.get(), value)
register('plain', 'local type = type module(...) function where() return type(print), print end')
print(require('plain').where(), plain._PACKAGE == '')
taken = 1
print(pcall(module, 'taken.sub'))
print(pcall(module, 'fromc'))

-- no dynamic libraries; the path templates are data
print(package.loadlib('lib.so', 'open'))
print(package.path, package.cpath, loadlib)
print(package.LUA_PATH)
print(package.LUA_CPATH)
