#pragma once
// The least of the client and server sessions that the application frame
// uses: the Server (session/Server.h), the world as the frame sees it and the
// save-game manager. Until the session module exists the null ones answer:
// no world, never busy, never ready, no save game.
#include "Base/SmartPtr.h"
#include "Base/Types.h"
#include "session/Server.h"
#include "world/Context.h"
#include "world/SaveGameMgr.h"

// The world of a session as the frame sees it.
using SessionWorld = Context;
