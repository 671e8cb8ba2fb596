#pragma once
// OpenLevelArgs: a request to open a level, as scripts, commands and the
// frames make it: the level (by name and as a Level resource), the menu
// movie, the spawn point, the game rules to play it with, a save game to
// restore, and the flags of the hand-over.
#include "Base/SmartPtr.h"
#include "Base/String.h"
#include "Base/Types.h"
#include "resources/ResourceRef.h"
#include "types/Archive.h"
#include "types/Object.h"
#include "types/ObjectType.h"
#include "types/PropertyDecl.h"

struct OpenLevelArgs {
    String levelName;
    TypeRes level;        // the Level resource (null reference when none)
    TypeRes menuMovie;
    String playerSpawn;
    ObjectType* gameRules = nullptr;  // a game-rules type; null: the configuration's default
    SmartPtr<Object> saveGame;
    bool migrateServer = true;
    bool hostingMultiplayer = false;
    bool restartLevel = false;
    bool flushSave = false;
    bool saveOnStart = false;
    bool restoreLevelStartInventory = false;
    bool silentDisconnect = false;
    // Asks for the save-game manager's current save game.
    bool useCurrentSaveGame = false;

    // The engine path of the level ("" without one).
    String GetLevelPath() const;

    // The script-visible properties: "levelName", "playerSpawn", "gameRules"
    // and the flags. A loaded hostingMultiplayer that differs from the old
    // value marks the archive changed (a property view rebuilds).
    void Serialize(Archive& archive);

    bool SameRequest(const OpenLevelArgs& other) const {
        return levelName == other.levelName && level.GetType() == other.level.GetType() &&
               menuMovie.GetType() == other.menuMovie.GetType() && playerSpawn == other.playerSpawn &&
               gameRules == other.gameRules && saveGame.Get() == other.saveGame.Get() &&
               migrateServer == other.migrateServer && hostingMultiplayer == other.hostingMultiplayer &&
               restartLevel == other.restartLevel && flushSave == other.flushSave &&
               saveOnStart == other.saveOnStart && restoreLevelStartInventory == other.restoreLevelStartInventory &&
               silentDisconnect == other.silentDisconnect && useCurrentSaveGame == other.useCurrentSaveGame;
    }
};

namespace OpenLevelArgsDetail {
inline void Name(Archive& archive, const char* name) {
    PropertyDecl decl{PropertyDecl::kPlainName, name, ""};
    archive.SetPropertyName(&decl);
}
inline void Flag(Archive& archive, const char* name, bool& value) {
    Name(archive, name);
    archive.SerializeBool(value);
}
}  // namespace OpenLevelArgsDetail

inline String OpenLevelArgs::GetLevelPath() const {
    ObjectType* type = level.GetType();
    return type ? type->GetPath() : String();
}

inline void OpenLevelArgs::Serialize(Archive& archive) {
    using namespace OpenLevelArgsDetail;
    Name(archive, "levelName");
    archive.SerializeString(levelName);
    Name(archive, "playerSpawn");
    archive.SerializeString(playerSpawn);
    Name(archive, "gameRules");
    archive.SerializeTypeRef(gameRules);
    Flag(archive, "migrateServer", migrateServer);
    const bool hosting = hostingMultiplayer;
    Flag(archive, "hostingMultiplayer", hostingMultiplayer);
    if (archive.IsLoading() && hosting != hostingMultiplayer) archive.mStructureChanged = true;
    Flag(archive, "restartLevel", restartLevel);
    Flag(archive, "flushSave", flushSave);
    Flag(archive, "saveOnStart", saveOnStart);
    Flag(archive, "restoreLevelStartInventory", restoreLevelStartInventory);
    Flag(archive, "silentDisconnect", silentDisconnect);
}
