#include "net/LobbySettings.h"

#include "net/OnlineServices.h"
#include "types/Archive.h"
#include "types/ObjectRole.h"

NS_IMPLEMENT_CLASS(LobbySettings, Object, "/Engine/Services/MatchingService/")

LobbySettings::LobbySettings() = default;
LobbySettings::~LobbySettings() = default;

void LobbySettings::SetSettings(const MultiplayerData::MultiplayerSettings& settings) {
    const bool changed = settings != mSettings;
    mSettings = settings;
    if (changed) mSettingsTracker.MarkChanged();
}

void LobbySettings::Replicate(Archive& archive) {
    Object::Replicate(archive);
    archive.SetChangeTracker(&mSettingsTracker);
    if (!archive.IsLoading()) {
        mSettings.Serialize(archive);
        return;
    }
    MultiplayerData::MultiplayerSettings received = mSettings;
    const uint32 mark = archive.RefusedMark();
    received.Serialize(archive);
    if (!archive.LoadDelivered(mark)) return;
    const bool changed = received != mSettings;
    mSettings = received;
    // A replica hands the host's new settings to its current session.
    if (changed && !IsMasterRole(mRole)) GetMatchingService().UpdateSessionSettings(mSettings);
}
