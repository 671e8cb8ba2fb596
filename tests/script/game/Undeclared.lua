-- Reads a global nobody declared: the game's global check refuses it.
function Main()
  return nobodyDeclaredThis
end
