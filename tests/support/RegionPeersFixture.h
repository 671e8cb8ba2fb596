#pragma once
// A recording world with players: AddPlayer makes a FakePlayer of the region,
// local or remote, with a connection and (unless asked otherwise) a
// FakeAvatar at a position that this machine drives when the player is local.
#include <vector>

#include "support/FakeRegionPeers.h"
#include "support/RecordingWorld.h"

class RegionPeersFixture : public RecordingWorldFixture {
protected:
    SmartPtr<FakePlayer> AddPlayer(bool local, const Vector& at, bool withAvatar = true, int32 connection = -1) {
        SmartPtr<FakePlayer> player =
            HandleCast<FakePlayer>(mRegion->CreateObjectHandle(ObjectCreateArgs(FakePlayer::GetTypeDesc())));
        EXPECT_TRUE(player);
        player->SetLocal(local);
        player->mConnection = connection;
        if (withAvatar) {
            SmartPtr<FakeAvatar> avatar = Spawn<FakeAvatar>(at);
            avatar->SetPlayer(player->GetSelf());
            avatar->mLocallyControlled = local;
            avatar->mHealth = 100;
            player->mAvatar = avatar->GetSelf();
            mAvatars.push_back(avatar);
        }
        return player;
    }
    std::vector<SmartPtr<FakeAvatar>> mAvatars;
};
