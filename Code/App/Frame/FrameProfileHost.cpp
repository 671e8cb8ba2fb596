#include "App/Frame/FrameProfileHost.h"

#include "net/ProfileHost.h"
#include "session/ControlMessages.h"
#include "ui/Localization.h"

namespace {

// The localised default name; gamepad bindings, mixers and controllers stay
// with the null behaviour until the client's input and sound take them.
class FrameProfileHost : public NullProfileHost {
public:
    String GetDefaultPlayerName() const override {
        const String key("Game/DefaultPlayerName");
        String name;
        Localization::Get().Translate(key, name);
        return IsValidPlayerName(name) ? name : NullProfileHost::GetDefaultPlayerName();
    }
};

}  // namespace

void InstallFrameProfileHost(bool install) {
    static FrameProfileHost sHost;
    ProfileHostSeam::Install(install ? &sHost : nullptr);
}
