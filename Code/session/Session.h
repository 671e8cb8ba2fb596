#pragma once
// The least of the client and server sessions that the application frame
// uses: the Server (session/Server.h), the world as the frame sees it and the
// save-game manager. Until the session module exists these are do-nothing
// stand-ins: no world, never busy, never ready, no save game.
#include "Base/SmartPtr.h"
#include "Base/Types.h"
#include "session/Server.h"
#include "world/Context.h"

class Object;

// The world of a session as the frame sees it.
using SessionWorld = Context;

// The save-game manager: busy while a save or load is in progress; the
// current save game (null handle when none).
class SaveGameMgr {
public:
    virtual ~SaveGameMgr() = default;
    virtual bool IsBusy() const { return mBusy; }
    virtual SmartPtr<Object> GetCurrentSaveGame() const { return mCurrent; }

    bool mBusy = false;
    SmartPtr<Object> mCurrent;
};

inline SaveGameMgr& GetSaveGameMgr() {
    static SaveGameMgr sMgr;
    return sMgr;
}

// The save-game manager's busy flag (a save or load in progress).
inline bool IsSaveGameBusy() { return GetSaveGameMgr().IsBusy(); }
