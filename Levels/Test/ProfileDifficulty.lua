-- Raises the signed-in player's difficulty to HIGHEST and saves the profile.
function RaiseDifficulty(entity)
  local profiles = GetPlayerProfileMgr()
  local profile = profiles:GetPlayerProfile(0)
  if profile == nil then
    return
  end
  profile:Settings():SetDifficulty(4)
  profiles:ScriptSaveProfile(0)
end
