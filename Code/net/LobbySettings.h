#pragma once
// LobbySettings ("/Engine/Services/MatchingService/LobbySettings"): the host's
// session settings as a replicated object of the lobby's world, so that every
// client of a running game knows them. The master copy takes the host's
// settings (SetSettings); a replica that receives different settings passes
// them to the matching service's current session. Two settings that differ
// only in reconnectId or netRegions count as equal: such a change is not
// passed on.
#include "net/MatchingData.h"
#include "types/ChangeTracker.h"
#include "types/Object.h"
#include "types/TypeDecl.h"

class LobbySettings : public Object {
    NS_DECLARE_CLASS(LobbySettings, Object)
public:
    LobbySettings();
    ~LobbySettings() override;

    void Replicate(Archive& archive) override;

    const MultiplayerData::MultiplayerSettings& GetSettings() const { return mSettings; }
    // Stores new settings; a change is marked for replication.
    void SetSettings(const MultiplayerData::MultiplayerSettings& settings);

private:
    MultiplayerData::MultiplayerSettings mSettings;
    ChangeTracker mSettingsTracker;
};
