-- portable
-- Key order of pairs follows the string hash and the node placement of tables.
local function keys(t)
  local r = {}
  for k in pairs(t) do r[#r + 1] = tostring(k) end
  return table.concat(r, " ")
end
print(keys({foo = 1, bar = 2, baz = 3, qux = 4}))
local words = {}
for _, w in ipairs({"alpha", "beta", "gamma", "delta", "epsilon", "zeta", "eta", "theta", "iota", "kappa", "lambda", "mu"}) do
  words[w] = true
end
print(keys(words))
words.gamma, words.beta, words.omicron, words.pi = nil, nil, 1, 2
print(keys(words))
local long = {}
for i = 1, 40 do long[string.rep("k", i) .. i] = i end
print(keys(long))
print(keys({x = 1, y = 2, true, false, [true] = "t", z = 3, name = "n", [10] = 1}))

-- Targets of one assignment: up to the parser's level limit.
local function assign(n)
  local t = {}
  for i = 1, n do t[i] = "a" .. i end
  return loadstring(table.concat(t, ",") .. " = 1")
end
print(assign(198) ~= nil, select(2, assign(199)))

-- Local variable records of one function: the message stands alone.
local f, e = loadstring(string.rep("do local a end ", 33000))
print(f, (string.match(e, "^[^\n]*")))

-- 0 and -0 are one constant: the first one written wins.
print(0, -0)
loadstring("print(-0, 0)")()

-- A lone '%' at the end of a replacement escapes the terminating zero.
print(string.format("%q", (string.gsub("abc", "a", "%"))), select(2, string.gsub("abc", "a", "%")))

-- Deep patterns: one recursion per optional item.
local function deep(n) return string.match(("a"):rep(n), ("a?"):rep(n)) == ("a"):rep(n) end
print(deep(250), deep(4000))
