#pragma once
// The least of the client and server sessions that the application frame
// uses: the Server (session/Server.h), the world as the frame sees it and the
// save-game manager. Until the session module exists the null ones answer:
// no world, never busy, never ready, no save game.
#include "Base/SmartPtr.h"
#include "Base/Types.h"
#include "session/Server.h"
#include "world/Context.h"

class Object;

// The world of a session as the frame sees it.
using SessionWorld = Context;

// The save-game manager: busy while a save or load is in progress; the
// current save game (null handle when none). A service front: the installed
// one is SaveGameMgrSeam::Get() (session/NullSaveGameMgr.h).
class SaveGameMgr {
public:
    virtual ~SaveGameMgr() = default;
    virtual bool IsBusy() const = 0;
    virtual SmartPtr<Object> GetCurrentSaveGame() const = 0;
};

#include "session/NullSaveGameMgr.h"
