#pragma once
// The null game rules: playing offline, never paused unless asked, no pause
// menu. Registered at "/NE/Types/GameRules/GameRules" until the game module's
// rules take the path over.
#include "world/GameRules.h"

class NullGameRules : public GameRules {
    NS_DECLARE_CLASS(NullGameRules, GameRules)
public:
    NullGameRules() = default;
    ~NullGameRules() override = default;
    bool Paused() const override { return mPauseRequested; }
    bool IsPauseMenuShowing() const override { return false; }
    void RequestPause(bool pause) override { mPauseRequested = pause; }
    bool IsPlayingOffline() const override { return true; }
    void ShowPauseMenu() override {}
    bool IsPauseDisabled() const override { return false; }

private:
    bool mPauseRequested = false;
};

inline ObjectType* NullGameRules::GetTypeDesc() {
    return TypeDeclDetail::MakeDescriptor<NullGameRules, false>("/NE/Types/GameRules/", "GameRules",
                                                                &GameRules::GetTypeDesc);
}
