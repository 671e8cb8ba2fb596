-- portable
local function gen(n)
  return coroutine.wrap(function() for i = 1, n do coroutine.yield(i) end return 'end' end)
end
local g = gen(3)
print(g(), g(), g(), g())
print(pcall(g))

local co = coroutine.create(function(a, b)
  print('start', a, b)
  local c = coroutine.yield(a + b)
  print('got', c)
  local d, e = coroutine.yield(c * 2)
  return d + e
end)
print(coroutine.status(co))
print(coroutine.resume(co, 1, 2))
print(coroutine.status(co))
print(coroutine.resume(co, 10))
print(coroutine.resume(co, 3, 4))
print(coroutine.status(co), coroutine.resume(co))

local inner
local outer
outer = coroutine.create(function()
  inner = coroutine.create(function() return coroutine.status(outer) end)
  print('inner sees', coroutine.resume(inner))
  print('running is outer', coroutine.running() == outer)
end)
coroutine.resume(outer)
print(coroutine.running())

local bad = coroutine.create(function() error('oops') end)
print(coroutine.resume(bad))
print(coroutine.status(bad))
local errw = coroutine.wrap(function() error({code = 7}) end)
local ok, e = pcall(errw)
print(ok, type(e), e.code)
local errs = coroutine.wrap(function() error('plain', 0) end)
print(pcall(errs))
print(pcall(coroutine.yield, 1))
print(select('#', coroutine.resume(coroutine.create(function() end))))
