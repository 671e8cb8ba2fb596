-- portable
local V = {}
V.__index = V
local function vec(x, y) return setmetatable({x = x, y = y}, V) end
V.__add = function(a, b) return vec(a.x + b.x, a.y + b.y) end
V.__sub = function(a, b) return vec(a.x - b.x, a.y - b.y) end
V.__mul = function(a, b) return vec(a.x * b, a.y * b) end
V.__div = function(a, b) return vec(a.x / b, a.y / b) end
V.__mod = function(a, b) return vec(a.x % b, a.y % b) end
V.__pow = function(a, b) return vec(a.x ^ b, a.y ^ b) end
V.__unm = function(a) return vec(-a.x, -a.y) end
V.__eq = function(a, b) return a.x == b.x and a.y == b.y end
V.__lt = function(a, b) return a.x < b.x end
V.__le = function(a, b) return a.x <= b.x end
V.__concat = function(a, b) return tostring(a) .. '|' .. tostring(b) end
V.__tostring = function(a) return '(' .. a.x .. ',' .. a.y .. ')' end
V.__call = function(self, k) return self[k] end
function V:len() return self.x + self.y end
local a, b = vec(1, 2), vec(3, 4)
print(tostring(a + b), tostring(a - b), tostring(a * 2), tostring(b / 2), tostring(b % 2), tostring(a ^ 2), tostring(-a))
print(a == vec(1, 2), a ~= b, a < b, b <= a, a .. b, a .. 'z', a('y'), a:len())

local log = {}
local proxy = setmetatable({}, {
  __index = function(t, k) log[#log + 1] = 'get ' .. k return k .. '!' end,
  __newindex = function(t, k, v) log[#log + 1] = 'set ' .. k rawset(t, k, v) end,
})
print(proxy.foo)
proxy.bar = 1
proxy.bar = 2
print(proxy.bar, table.concat(log, ','))

local chain = setmetatable({}, {__index = setmetatable({mid = 'm'}, {__index = {deep = 'd'}})})
print(chain.mid, chain.deep, rawget(chain, 'mid'))

local locked = setmetatable({}, {__metatable = 'locked'})
print(getmetatable(locked), pcall(setmetatable, locked, {}))

local weak = setmetatable({}, {__mode = 'k'})
weak[{}] = 1
collectgarbage()
print(next(weak))

local finalized = 0
do
  local p = newproxy(true)
  getmetatable(p).__gc = function() finalized = finalized + 1 end
end
collectgarbage() collectgarbage()
print(finalized)
print(getmetatable('').__index == string, ('abc'):len())

-- userdata events: length, indexing, calls and comparison through a proxy's metatable
local ud = newproxy(true)
local udm = getmetatable(ud)
udm.__len = function(u) return 42 end
udm.__index = function(u, k) return 'ud.' .. k end
udm.__call = function(u, a, b) return a + b end
udm.__concat = function(a, b) return 'joined' end
udm.__unm = function(u) return 'negated' end
print(#ud, ud.field, ud(2, 3), ud .. 'x', 'x' .. ud, -ud, type(ud))
local same = newproxy(ud)
print(#same, getmetatable(same) == udm, rawequal(same, ud))
print(pcall(function() return #newproxy(false) end))
