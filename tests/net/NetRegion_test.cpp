#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Base/Math/Quaternion.h"
#include "net/entities/NetRegion.h"

namespace {

// The session's key list and the local avatar, as the tests place it.
class FakeServices : public NetRegionServices, public NetRegionKeyList {
public:
    bool GetLocalAvatarPosition(const Entity&, Vector& position) override {
        if (!mHasAvatar) return false;
        position = mAvatar;
        return true;
    }
    NetRegionKeyList* GetSessionKeys() override { return mHasSession ? this : nullptr; }
    bool HasNetRegion(const String& key) const override {
        return std::find(mKeys.begin(), mKeys.end(), std::string(key.CStr())) != mKeys.end();
    }
    void AddNetRegion(const String& key) override {
        mKeys.push_back(key.CStr());
        ++mAdds;
    }
    void RemoveNetRegion(const String& key) override {
        mKeys.erase(std::remove(mKeys.begin(), mKeys.end(), std::string(key.CStr())), mKeys.end());
        ++mRemoves;
    }

    Vector mAvatar;
    bool mHasAvatar = true;
    bool mHasSession = true;
    std::vector<std::string> mKeys;
    int mAdds = 0, mRemoves = 0;
};

class NetRegions : public ::testing::Test {
protected:
    void SetUp() override { NetRegionServicesSeam::Install(&mServices); }
    void TearDown() override { NetRegionServicesSeam::Install(nullptr); }
    static SmartPtr<NetRegion> Make(const char* key, const Vector& at, const Vector& dimensions) {
        SmartPtr<NetRegion> region = NewObject<NetRegion>(NetRegion::GetTypeDesc());
        region->mRole = 2;
        region->mKey = String(key);
        region->SetDimensions(dimensions);
        region->SetTransform(at, Quaternion(), Vector(), Vector());
        return region;
    }
    FakeServices mServices;
};

TEST_F(NetRegions, WalkingInAddsTheKeyOnceAndWalkingOutRemovesIt) {
    SmartPtr<NetRegion> region = Make("Dock", Vector(10, 0, 0), Vector(4, 4, 4));
    mServices.mAvatar = Vector(0, 0, 0);
    region->UpdateReplica(0.1f);
    EXPECT_TRUE(mServices.mKeys.empty());

    mServices.mAvatar = Vector(11.5f, 1, -1);
    for (int i = 0; i < 5; ++i) region->UpdateReplica(0.1f);
    EXPECT_EQ(mServices.mKeys, std::vector<std::string>{"Dock"});
    EXPECT_EQ(mServices.mAdds, 1);

    mServices.mAvatar = Vector(12.5f, 0, 0);  // just outside the 2-unit half-extent
    region->UpdateReplica(0.1f);
    EXPECT_TRUE(mServices.mKeys.empty());
    EXPECT_EQ(mServices.mRemoves, 1);
}

TEST_F(NetRegions, OverlappingRegionsBothListTheirKeys) {
    SmartPtr<NetRegion> a = Make("North", Vector(0, 0, 0), Vector(4, 4, 4));
    SmartPtr<NetRegion> b = Make("South", Vector(3, 0, 0), Vector(4, 4, 4));
    mServices.mAvatar = Vector(1.5f, 0, 0);
    a->UpdateReplica(0.1f);
    b->UpdateReplica(0.1f);
    std::sort(mServices.mKeys.begin(), mServices.mKeys.end());
    EXPECT_EQ(mServices.mKeys, (std::vector<std::string>{"North", "South"}));

    // Removed from the world while the avatar is inside: its key goes.
    a->OnRemoving();
    EXPECT_EQ(mServices.mKeys, std::vector<std::string>{"South"});
}

TEST_F(NetRegions, NothingHappensWithoutKeySessionOrAvatar) {
    struct Case {
        const char* name;
        const char* key;
        bool session;
        bool avatar;
    };
    const Case cases[] = {
        {"an empty key", "", true, true},
        {"no current session", "Dock", false, true},
        {"no local avatar", "Dock", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mServices = FakeServices();
        mServices.mHasSession = c.session;
        mServices.mHasAvatar = c.avatar;
        mServices.mAvatar = Vector(0, 0, 0);
        SmartPtr<NetRegion> region = Make(c.key, Vector(0, 0, 0), Vector(4, 4, 4));
        region->UpdateReplica(0.1f);
        region->OnRemoving();
        EXPECT_EQ(mServices.mAdds, 0);
        EXPECT_EQ(mServices.mRemoves, 0);
    }
    // With no services installed at all.
    NetRegionServicesSeam::Install(nullptr);
    SmartPtr<NetRegion> region = Make("Dock", Vector(0, 0, 0), Vector(4, 4, 4));
    region->UpdateReplica(0.1f);
    EXPECT_FALSE(region->IsLocalPlayerInside());
}

}  // namespace
