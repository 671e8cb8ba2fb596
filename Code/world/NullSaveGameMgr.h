#pragma once
// The null save-game manager: never busy, no current save game, saves
// nothing.
#include "Base/Seam.h"
#include "world/SaveGameMgr.h"

class NullSaveGameMgr : public SaveGameMgr {
public:
    bool IsBusy() const override { return false; }
    SmartPtr<Object> GetCurrentSaveGame() const override { return SmartPtr<Object>(); }
    void OnRegionInitialised(RegionMgr&) override {}
    void OnObjectDestroyed(Object&) override {}
    void RequestSave(bool, bool, int32) override {}
    void UpdateWriter(float, bool) override {}
    void FinishSave() override {}
    void CancelSave() override {}
    void SetSaveData(const SmartPtr<Object>&) override {}
    void ResetWorldToSave() override {}
    void OnLevelOpening(bool, bool, int32) override {}
    void SetPlayBegun(bool) override {}
    void Shutdown() override {}
    void SetLevelChangeCallback(LevelChangeCallback, void*) override {}
    void* GetLevelChangeContext() const override { return nullptr; }
};

using SaveGameMgrSeam = Seam<SaveGameMgr, NullSaveGameMgr>;

// The save-game manager in use.
inline SaveGameMgr& GetSaveGameMgr() { return SaveGameMgrSeam::Get(); }

// Installs (true) the process's save-game manager (session/SaveGameMgrImpl.h)
// or (false) the null one again.
void InstallSaveGameMgr(bool install);

// The save-game manager's busy flag (a save or load in progress).
inline bool IsSaveGameBusy() { return GetSaveGameMgr().IsBusy(); }
