Speed = 3.5 -- m/s
Tint = Color(1,2,3)
Points = {Vector(1,2,3), Vector(4,5,6)}
require "A.B" --[[ x
]] y = 2
function Go(dt)
  RunChildScript(self, "Go")
end
local function L() end
