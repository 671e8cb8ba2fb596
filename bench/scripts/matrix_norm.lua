-- nested loops, calls and array reads: the spectral norm of a 200 x 200 matrix
-- the matrix entry at (i, j), and at (j, i) for the transposed product
local function entry(i, j)
  local ij = i + j - 1
  return 1.0 / (ij * (ij - 1) * 0.5 + i)
end

local function entryTransposed(i, j)
  local ij = i + j - 1
  return 1.0 / (ij * (ij - 1) * 0.5 + j)
end

local function times(x, y, n, at)
  for i = 1, n do
    local sum = 0
    for j = 1, n do sum = sum + at(i, j) * x[j] end
    y[i] = sum
  end
end

local function timesBoth(x, y, t, n)
  times(x, t, n, entry)
  times(t, y, n, entryTransposed)
end

local n = 200
local u, v, t = {}, {}, {}
for i = 1, n do u[i] = 1 end
for i = 1, 10 do
  timesBoth(u, v, t, n)
  timesBoth(v, u, t, n)
end
local vBv, vv = 0, 0
for i = 1, n do
  local ui, vi = u[i], v[i]
  vBv, vv = vBv + ui * vi, vv + vi * vi
end
print(string.format('%0.6f', math.sqrt(vBv / vv)))
