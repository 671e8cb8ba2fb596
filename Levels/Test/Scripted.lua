-- The game-rules script of the scripted test level.
function Main()
  local greeting = "scripted level"
  print(greeting)
end
