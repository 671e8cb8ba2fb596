#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "world/RadialDamageParams.h"
#include "support/FakeRegionPeers.h"
#include "support/FileEnvironment.h"
#include "support/RecordingWorld.h"
#include "support/WorldRegistry.h"

namespace {

class DamageEnvironment : public WorldRegistryEnvironment {
    void AddMoreTypes(TypeList& list) override {
        AddRecordingWorldTypes(list);
        AddRegionPeerTypes(list);
    }
};

[[maybe_unused]] ::testing::Environment* const gRadialDamageEnvironment = AddFileEnvironment(new DamageEnvironment);

// A server region whose range searching finds the entities the test places.
class RadialDamage : public RecordingWorldFixture {
protected:
    void SetUp() override {
        RecordingWorldFixture::SetUp();
        DamageLog().clear();
        MakeWorld(2);
    }
    void MakeWorld(int32 side) {
        Make(side);
        mRanges = NewObject<FakeRanges>(FakeRanges::GetTypeDesc());
        mWorld->SetRangeSearchingSrvc(mRanges);
    }
    template <class T>
    SmartPtr<T> Place(const std::string& name, const Vector& at, bool found = true) {
        SmartPtr<T> made = Spawn<T>(at);
        made->mName = name;
        if (found) mRanges->mFound.PushBack(made->GetSelf());
        return made;
    }
    static RadialDamageParams Blast(int32 type, int32 amount, float radius) {
        RadialDamageParams p;
        p.center = Vector(0, 0, 0, 0);
        p.type = type;
        p.amount = amount;
        p.radius = radius;
        return p;
    }
    static std::string Victims() {
        std::string names;
        for (const TakenDamage& d : DamageLog()) names += (names.empty() ? "" : " ") + d.mVictim;
        return names;
    }
    SmartPtr<FakeRanges> mRanges;
};

TEST_F(RadialDamage, AmountsFallOffForExplosionsOnlyAndImpulsesAlways) {
    struct Case {
        const char* name;
        int32 type;
        float distance;
        bool noFalloff;
        int32 amount;
        float falloff;
    };
    const Case cases[] = {
        {"explosion at falloff 0.25", DT_EXPLOSION, 7.5f, false, 3, 0.25f},
        {"explosion at falloff 0.24", DT_EXPLOSION, 7.6f, false, 2, 0.24f},
        {"fire at falloff 0.25", DT_FIRE, 7.5f, false, 3, 0.25f},
        {"bullet keeps its amount", DT_BULLET, 7.5f, false, 10, 0.25f},
        {"explosion without falloff", DT_EXPLOSION, 7.5f, true, 10, 0.25f},
        {"explosion at the edge", DT_EXPLOSION, 10.0f, false, 0, 0.0f},
    };
    for (const Case& c : cases) {
        DamageLog().clear();
        MakeWorld(2);
        Place<FakeCrate>("crate", Vector(c.distance, 0, 0));
        RadialDamageParams p = Blast(c.type, 10, 10.0f);
        p.forceNoFalloffAndNoCover = c.noFalloff;
        mRegion->RadialDamage(p);
        ASSERT_EQ(DamageLog().size(), 1u) << c.name;
        const TakenDamage& d = DamageLog()[0];
        EXPECT_EQ(d.mAmount, c.amount) << c.name;
        EXPECT_NEAR(d.mImpulse.x, 0.1f * c.falloff, 1e-5f) << c.name;
        EXPECT_NEAR(d.mImpulse.y, 0.15f * c.falloff, 1e-5f) << c.name;
        EXPECT_FALSE(d.mReplica) << c.name;
    }
}

TEST_F(RadialDamage, AnEntityContainingTheCentreTakesTheFullAmount) {
    SmartPtr<FakeCrate> crate = Place<FakeCrate>("crate", Vector(0.5f, 0, 0));
    crate->mHalfExtent = Vector(1, 1, 1, 0);
    RadialDamageParams p = Blast(DT_EXPLOSION, 10, 4.0f);
    p.center = Vector(0, 0.2f, 0, 0);  // the direction to the box centre is not null
    mRegion->RadialDamage(p);
    ASSERT_EQ(DamageLog().size(), 1u);
    EXPECT_EQ(DamageLog()[0].mAmount, 10);
}

TEST_F(RadialDamage, ANonPlayerAvatarBehindAWallIsInCover) {
    SmartPtr<FakeAvatar> avatar = Place<FakeAvatar>("avatar", Vector(5, 0, 0));
    SmartPtr<FakeCrate> wall = Place<FakeCrate>("wall", Vector(2, 0, 0), false);
    mRanges->mWall = wall->GetSelf();
    mRegion->RadialDamage(Blast(DT_EXPLOSION, 10, 10.0f));
    EXPECT_EQ(Victims(), "");
    EXPECT_EQ(mRanges->mRays, 1);

    RadialDamageParams forced = Blast(DT_EXPLOSION, 10, 10.0f);
    forced.forceNoFalloffAndNoCover = true;
    mRegion->RadialDamage(forced);
    ASSERT_EQ(Victims(), "avatar");
    EXPECT_EQ(DamageLog()[0].mAmount, 10);
    EXPECT_EQ(mRanges->mRays, 1) << "no ray without the cover test";
}

TEST_F(RadialDamage, ARayThatMeetsTheAvatarItselfDoesNotCoverIt) {
    SmartPtr<FakeAvatar> avatar = Place<FakeAvatar>("avatar", Vector(5, 0, 0));
    mRanges->mWall = avatar->GetSelf();
    mRegion->RadialDamage(Blast(DT_EXPLOSION, 10, 10.0f));
    ASSERT_EQ(Victims(), "avatar");
    EXPECT_EQ(DamageLog()[0].mAmount, 5);
}

TEST_F(RadialDamage, AnAttachedGroupIsHurtOnceThroughItsRoot) {
    SmartPtr<FakeCrate> root = Place<FakeCrate>("root", Vector(9, 0, 0), false);
    SmartPtr<FakeCrate> near = Place<FakeCrate>("near", Vector(3, 0, 0));
    SmartPtr<FakeCrate> far = Place<FakeCrate>("far", Vector(6, 0, 0));
    ASSERT_TRUE(near->AttachTo(root->GetSelf(), Symbol()));
    ASSERT_TRUE(far->AttachTo(root->GetSelf(), Symbol()));
    mRegion->RadialDamage(Blast(DT_BULLET, 10, 10.0f));
    EXPECT_EQ(Victims(), "root");
}

TEST_F(RadialDamage, InvisibleAttachedEntitiesAreSkippedButNotInvisibleRoots) {
    SmartPtr<FakeCrate> root = Place<FakeCrate>("root", Vector(5, 0, 0));
    SmartPtr<FakeCrate> child = Place<FakeCrate>("child", Vector(1, 0, 0));
    ASSERT_TRUE(child->AttachTo(root->GetSelf(), Symbol()));
    child->SetVisible(false);
    root->SetVisible(false);
    mRegion->RadialDamage(Blast(DT_BULLET, 10, 10.0f));
    EXPECT_EQ(Victims(), "root");
}

// An explosion hurts a group through its root once, by the distance of the
// first member it reaches: an invisible child nearer the centre is passed
// over, so the amount is the root's own, not the child's.
TEST_F(RadialDamage, AnInvisibleChildNearerTheBlastDoesNotSetTheGroupsAmount) {
    struct Case {
        const char* name;
        bool childVisible;
        int32 amount;
    };
    const Case cases[] = {
        {"visible child: its distance", true, 9},
        {"invisible child: the root's distance", false, 5},
    };
    for (const Case& c : cases) {
        DamageLog().clear();
        MakeWorld(2);
        SmartPtr<FakeCrate> root = Place<FakeCrate>("root", Vector(5, 0, 0));
        SmartPtr<FakeCrate> child = Place<FakeCrate>("child", Vector(1, 0, 0));
        ASSERT_TRUE(child->AttachTo(root->GetSelf(), Symbol()));
        child->SetVisible(c.childVisible);
        mRegion->RadialDamage(Blast(DT_EXPLOSION, 10, 10.0f));
        EXPECT_EQ(Victims(), "root") << c.name;
        ASSERT_EQ(DamageLog().size(), 1u) << c.name;
        EXPECT_EQ(DamageLog()[0].mAmount, c.amount) << c.name;
    }
}

TEST_F(RadialDamage, HitProxiesOfOneAvatarEachTakeTheirShare) {
    SmartPtr<FakeAvatar> avatar = Place<FakeAvatar>("avatar", Vector(8, 0, 0), false);
    SmartPtr<FakeHitProxy> head = Place<FakeHitProxy>("head", Vector(3, 0, 0));
    SmartPtr<FakeHitProxy> legs = Place<FakeHitProxy>("legs", Vector(4, 0, 0));
    ASSERT_TRUE(head->AttachTo(avatar->GetSelf(), Symbol()));
    ASSERT_TRUE(legs->AttachTo(avatar->GetSelf(), Symbol()));
    mRegion->RadialDamage(Blast(DT_BULLET, 10, 10.0f));
    ASSERT_EQ(Victims(), "head legs");
    EXPECT_TRUE(DamageLog()[0].mFirstHit);
    EXPECT_FALSE(DamageLog()[1].mFirstHit);

    // An impact-only proxy takes nothing from a blast.
    DamageLog().clear();
    head->mImpactOnly = true;
    mRegion->RadialDamage(Blast(DT_BULLET, 10, 10.0f));
    EXPECT_EQ(Victims(), "legs");
}

TEST_F(RadialDamage, AClientRegionDeliversReplicaDamage) {
    MakeWorld(1);
    Place<FakeCrate>("crate", Vector(2, 0, 0));
    mRegion->RadialDamage(Blast(DT_BULLET, 10, 10.0f));
    ASSERT_EQ(DamageLog().size(), 1u);
    EXPECT_TRUE(DamageLog()[0].mReplica);
}

TEST_F(RadialDamage, TheScriptFormNeverHurtsItsSourceOrWhatIsAttachedToIt) {
    SmartPtr<FakeAvatar> source = Place<FakeAvatar>("source", Vector(0.5f, 0, 0));
    SmartPtr<FakeCrate> carried = Place<FakeCrate>("carried", Vector(1, 0, 0));
    ASSERT_TRUE(carried->AttachTo(source->GetSelf(), Symbol()));
    Place<FakeCrate>("other", Vector(2, 0, 0));
    mRegion->ScriptRadialDamage(source->GetSelf(), Vector(0, 0, 0, 0), 10.9, 10.0f);
    ASSERT_EQ(Victims(), "other");
    EXPECT_EQ(DamageLog()[0].mAmount, 8) << "10 truncated, at falloff 0.8";

    DamageLog().clear();
    mRegion->ScriptRadialDamage(WeakPtr<Object>(), Vector(0, 0, 0, 0), 10.0, 10.0f);
    EXPECT_EQ(Victims(), "source other");
}

TEST_F(RadialDamage, ARadiusOfZeroOrLessDoesNothing) {
    Place<FakeCrate>("crate", Vector(0.5f, 0, 0));
    for (float radius : {0.0f, -1.0f}) mRegion->RadialDamage(Blast(DT_BULLET, 10, radius));
    EXPECT_EQ(Victims(), "");
}

}  // namespace

namespace {

TEST_F(RadialDamage, TheSourceAvatarsDamageScaleMultipliesTheAmount) {
    SmartPtr<FakeAvatar> source = Place<FakeAvatar>("source", Vector(50, 0, 0), false);
    Place<FakeCrate>("crate", Vector(5, 0, 0));
    struct Case {
        float scale;
        int32 amount;
    };
    for (const Case& c : {Case{2.0f, 10}, Case{0.25f, 1}, Case{1e30f, 2147483647}, Case{NAN, 0}}) {
        DamageLog().clear();
        source->mDamageScale = c.scale;
        RadialDamageParams p = Blast(DT_EXPLOSION, 10, 10.0f);
        p.source = source->GetSelf();
        mRegion->RadialDamage(p);
        ASSERT_EQ(DamageLog().size(), 1u) << c.scale;
        EXPECT_EQ(DamageLog()[0].mAmount, c.amount) << c.scale;
    }
}

}  // namespace
