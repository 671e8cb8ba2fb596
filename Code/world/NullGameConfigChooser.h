#pragma once
// The null configuration chooser: without a game module no level names a
// configuration, there are no default game rules and game rules need no
// resources.
#include "Base/Seam.h"
#include "world/GameRules.h"

class NullGameConfigChooser : public GameConfigChooser {
public:
    void ChooseForLevel(const String&) override {}
    ObjectType* GetDefaultGameRulesType() override { return nullptr; }
    void GetGameRulesResourceNames(ObjectType*, Array<String>&) override {}
};

using GameConfigChooserSeam = Seam<GameConfigChooser, NullGameConfigChooser>;

inline void ChooseGameConfigForLevel(const String& levelPath) {
    GameConfigChooserSeam::Get().ChooseForLevel(levelPath);
}
inline ObjectType* GetDefaultGameRulesType() { return GameConfigChooserSeam::Get().GetDefaultGameRulesType(); }
inline void GetGameRulesResourceNames(ObjectType* rules, Array<String>& out) {
    GameConfigChooserSeam::Get().GetGameRulesResourceNames(rules, out);
}
