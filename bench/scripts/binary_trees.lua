-- allocation and collection of many small tables: binary trees of depth 14
local function build(depth)
  if depth == 0 then return {} end
  depth = depth - 1
  return {build(depth), build(depth)}
end

local function count(tree)
  if tree[1] == nil then return 1 end
  return 1 + count(tree[1]) + count(tree[2])
end

local minDepth, maxDepth = 4, 14
print('stretch', maxDepth + 1, count(build(maxDepth + 1)))
local keep = build(maxDepth)
for depth = minDepth, maxDepth, 2 do
  local rounds = 2 ^ (maxDepth - depth + minDepth)
  local nodes = 0
  for i = 1, rounds do nodes = nodes + count(build(depth)) end
  print(rounds, depth, nodes)
end
print('kept', maxDepth, count(keep))
