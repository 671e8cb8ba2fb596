#include "App/Frame/FrameProfileHost.h"

#include "Base/SmartPtr.h"
#include "input/InputAction.h"
#include "input/InputMgr.h"
#include "input/KeyBindings.h"
#include "net/ProfileHost.h"
#include "session/ControlMessages.h"
#include "ui/Localization.h"

namespace {

// The localised default name and the client's gamepad bindings; mixers and
// controllers stay with the null behaviour until the sound system and the
// input take them.
class FrameProfileHost : public NullProfileHost {
public:
    String GetDefaultPlayerName() const override {
        const String key("Game/DefaultPlayerName");
        String name;
        Localization::Get().Translate(key, name);
        return IsValidPlayerName(name) ? name : NullProfileHost::GetDefaultPlayerName();
    }
    bool GetGamepadBinding(const char* action, String& text) const override {
        InputAction found = kActionNotMapped;
        if (!mInput || !mInput->GetKeyBindings() || !FindInputAction(String(action), found)) return false;
        text = mInput->GetKeyBindings()->GetBinding(found);
        return true;
    }
    void SetGamepadBinding(const char* action, const String& text) override {
        InputAction found = kActionNotMapped;
        if (mInput && FindInputAction(String(action), found)) mInput->SetActionBinding(found, text);
    }

    SmartPtr<InputMgr> mInput;
};

FrameProfileHost& TheFrameProfileHost() {
    static FrameProfileHost sHost;
    return sHost;
}

}  // namespace

void InstallFrameProfileHost(bool install) {
    if (!install) TheFrameProfileHost().mInput = SmartPtr<InputMgr>();
    ProfileHostSeam::Install(install ? &TheFrameProfileHost() : nullptr);
}

void SetFrameProfileHostInput(const SmartPtr<InputMgr>& input) { TheFrameProfileHost().mInput = input; }
