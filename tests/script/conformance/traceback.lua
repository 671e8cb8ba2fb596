-- portable
-- tracebacks: the first levels, then '...' and the last ten
local function deep(n) if n == 0 then return debug.traceback("deep") end return (deep(n - 1)) end
print(deep(30))
local function d2(n) if n == 0 then return debug.traceback("x") end return (d2(n - 1)) end
print(d2(19))
print(d2(20))
print(d2(21))
