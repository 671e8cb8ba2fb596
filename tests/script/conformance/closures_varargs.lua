-- portable
-- closures share and keep their upvalues; varargs and select
local function counter()
  local n = 0
  return function() n = n + 1 return n end, function() return n end
end
local inc, get = counter()
inc() inc()
print(get(), inc(), get())

local fs = {}
for i = 1, 3 do fs[i] = function() return i * 10 end end
print(fs[1](), fs[2](), fs[3]())

local function pack(...) return {n = select('#', ...), ...} end
local t = pack(1, nil, 3, nil)
print(t.n, t[1], t[2], t[3], t[4])
print(select('#'), select('#', nil), select(2, 'a', 'b', 'c'))

local function sum(...)
  local s = 0
  for i = 1, select('#', ...) do s = s + (select(i, ...)) end
  return s
end
print(sum(1, 2, 3, 4), sum())

-- the implicit arg table of a vararg function
local function old(...) return arg.n, arg[1], arg[2] end
print(old('x', 'y'))

local function tail(n) if n == 0 then return 'done' end return tail(n - 1) end
print(tail(10000))
print((function(...) return ... end)(1, 2, 3))
print(string.format('%d %s', (function() return 7, 'ignored' end)()))
