#pragma once
// The save-game manager's front: what the world tells it (a region's
// initialisation, an object's destruction) and what the frame and the server
// ask of it. The session implements it (session/SaveGameMgrImpl.h).
#include "Base/SmartPtr.h"
#include "Base/Types.h"

class RegionMgr;
class Object;
class ObjectType;
struct LevelStateData;
using LevelSaveState = LevelStateData;

// Runs the server's change to the next level with every client: the level
// and the state carried into it.
using LevelChangeCallback = void (*)(void* context, ObjectType* nextLevel, const LevelSaveState& carried);

// The save-game manager: the one object of the process that saves the
// server world into save files and prepares a world for loading one. Busy
// while a save is in progress; the current save game is the last saved
// bytes made into a SaveGame (null handle when none). A service front: the
// installed one is SaveGameMgrSeam::Get() (world/NullSaveGameMgr.h;
// session/SaveGameMgrImpl.h is the real one).
class SaveGameMgr {
public:
    virtual ~SaveGameMgr() = default;
    virtual bool IsBusy() const = 0;
    virtual SmartPtr<Object> GetCurrentSaveGame() const = 0;

    // A region finished its initialisation (only server regions are kept).
    virtual void OnRegionInitialised(RegionMgr& region) = 0;
    // An object of a region is being destroyed (still alive and unmarked).
    virtual void OnObjectDestroyed(Object& object) = 0;
    // Asks for a save (from the game rules); argument goes to the snapshot.
    virtual void RequestSave(bool chapterSave, bool writeSlotFile, int32 argument) = 0;
    // The incremental writer: once per server frame with flush false.
    virtual void UpdateWriter(float deltaSeconds, bool flush) = 0;
    // Completes a save in progress (and one asked for during it) before the
    // session closes.
    virtual void FinishSave() = 0;
    virtual void CancelSave() = 0;
    // The save being loaded with the level (null handle: none).
    virtual void SetSaveData(const SmartPtr<Object>& save) = 0;
    // Empties the server world of saveable objects before a save is applied.
    virtual void ResetWorldToSave() = 0;
    virtual void OnLevelOpening(bool flushSave, bool restoreLevelStartInventory, int32 hostOrTest) = 0;
    // Saving is enabled once play has begun.
    virtual void SetPlayBegun(bool begun) = 0;
    // Drops the world handles (application shutdown).
    virtual void Shutdown() = 0;
    // Who runs a level change once its transition is saved (null: nobody);
    // the context identifies the registrant.
    virtual void SetLevelChangeCallback(LevelChangeCallback callback, void* context) = 0;
    virtual void* GetLevelChangeContext() const = 0;
};

#include "world/NullSaveGameMgr.h"
