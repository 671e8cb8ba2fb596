-- Counts down one number per frame on a script thread.
Start = 3 -- the first number
function Main(n)
  print("Installed=" .. tostring(CheckGlobal("Installed")))
  local frames = 0
  for i = tonumber(n) or Start, 1, -1 do
    print("left " .. i)
    Sleep(0)
    frames = frames + 1
  end
  print("done after " .. frames .. " frames")
end
