#include <gtest/gtest.h>

#include <cfloat>
#include <set>

#include "support/FakeEntityServices.h"
#include "support/FakeRegionPeers.h"
#include "support/FileEnvironment.h"
#include "support/RecordingWorld.h"
#include "support/WorldRegistry.h"

namespace {

class AnimationEnvironment : public WorldRegistryEnvironment {
    void AddMoreTypes(TypeList& list) override {
        AddRecordingWorldTypes(list);
        AddRegionPeerTypes(list);
        AddEntityServiceTypes(list);
    }
};

[[maybe_unused]] ::testing::Environment* const gEntityAnimationEnvironment = AddFileEnvironment(new AnimationEnvironment);

// A client world with a local player whose avatar stands at the origin, and
// an animated entity with a render record.
class EntityAnimation : public RecordingWorldFixture {
protected:
    void SetUp() override {
        RecordingWorldFixture::SetUp();
        Make(1);
        mWorld->SetGraphicsSys(mGraphics);
    }
    SmartPtr<PlainEntity> Animated(const Vector& at, bool withRecord = true) {
        SmartPtr<PlainEntity> entity = Spawn<PlainEntity>(at);
        mPlayer = new ScriptedAnimPlayer;
        entity->GetComponent(Entity::kAnimationPlayerSlot) = SmartPtr<EntityComponent>(mPlayer);
        if (withRecord) entity->RegisterWithGraphics(true);
        return entity;
    }
    void AddLocalAvatar(const Vector& at) {
        SmartPtr<FakePlayer> player =
            HandleCast<FakePlayer>(mRegion->CreateObjectHandle(ObjectCreateArgs(FakePlayer::GetTypeDesc())));
        ASSERT_TRUE(player);
        player->SetLocal(true);
        mAvatar = Spawn<FakeAvatar>(at);
        mAvatar->SetPlayer(player->GetSelf());
        player->mAvatar = mAvatar->GetSelf();
    }

    SmartPtr<RecordingGraphics> mGraphics = NewObject<RecordingGraphics>(RecordingGraphics::GetTypeDesc());
    ScriptedAnimPlayer* mPlayer = nullptr;
    SmartPtr<FakeAvatar> mAvatar;
};

TEST_F(EntityAnimation, UnseenDistantEntitiesSkipTheirPose) {
    struct Case {
        const char* name;
        float secondsSinceDrawn;
        float childSecondsSinceDrawn;  // < 0: no child
        float avatarX;
        bool animateMaster, forced, record;
        bool evaluated;
    } const cases[] = {
        {"unseen and far", 0.51f, -1, 3.01f, false, false, true, false},
        {"unseen and far, animated on the master", 0.51f, -1, 3.01f, true, false, true, true},
        {"forced", 0.51f, -1, 3.01f, false, true, true, true},
        {"drawn half a second ago", 0.5f, -1, 100, false, false, true, true},
        {"near the local avatar", 0.6f, -1, 2.99f, false, false, true, true},
        {"a child was drawn", 0.6f, 0.1f, 100, false, false, true, true},
        {"a child unseen too", 0.6f, 0.7f, 100, false, false, true, false},
        {"no render record", 0.6f, -1, 100, false, false, false, true},
    };
    AddLocalAvatar(Vector(0, 0, 0, 0));
    for (const Case& c : cases) {
        SmartPtr<PlainEntity> entity = Animated(Vector(c.avatarX, 0, 0, 0), c.record);
        entity->mAnimateMaster = c.animateMaster;
        if (c.record) GetRenderObject(*entity)->mSecondsSinceDrawn = c.secondsSinceDrawn;
        SmartPtr<PlainEntity> child;
        if (c.childSecondsSinceDrawn >= 0) {
            child = Spawn<PlainEntity>();
            child->RegisterWithGraphics(true);
            GetRenderObject(*child)->mSecondsSinceDrawn = c.childSecondsSinceDrawn;
            ASSERT_TRUE(child->AttachTo(entity->GetSelf(), Symbol()));
        }
        entity->UpdateAnimation(0.1f, c.forced);
        EXPECT_EQ(mPlayer->mAdvances, 1) << c.name;
        EXPECT_EQ(mPlayer->mEvaluations, c.evaluated ? 1 : 0) << c.name;
        EXPECT_EQ(mPlayer->mSkips, c.evaluated ? 0 : 1) << c.name;
    }
}

TEST_F(EntityAnimation, WithoutALocalAvatarDistanceKeepsNoPoseUp) {
    SmartPtr<PlainEntity> entity = Animated(Vector(0, 0, 0, 0));
    GetRenderObject(*entity)->mSecondsSinceDrawn = 1.0f;
    entity->UpdateAnimation(0.1f, false);
    EXPECT_EQ(mPlayer->mSkips, 1);
}

TEST_F(EntityAnimation, FaceNormalWeightsFollowTheBrowLift) {
    struct Case {
        const char* name;
        float browOffset;
        float strength;
        Vector weights0, weights1;
    } const cases[] = {
        {"at the bind pose", 0.0f, 1.0f, Vector(0, 0, 0, 0), Vector(0, 0, 0, 0)},
        {"raised", 0.005f, 1.0f, Vector(1, 0, 0, 0), Vector(0, 0, 0, 0)},
        {"lowered", -0.005f, 1.0f, Vector(0, 0, 1, 0), Vector(1, 0, 0, 0)},
        {"lowered a little, half strength", -0.001f, 0.5f, Vector(0, 0, 0.1f, 0), Vector(0.2f, 0, 0, 0)},
    };
    for (const Case& c : cases) {
        SmartPtr<PlainEntity> entity = Animated(Vector(0, 0, 0, 0));
        entity->mAnimateMaster = true;
        entity->mAutoFaceNormalBlending = true;
        entity->mAutoFaceNormalStrength = c.strength;
        mPlayer->SetBone("GAME_L1_BROW1", Vector(0.3f, 1.0f, 0.1f, 0), Vector(0.9f, 1.0f + c.browOffset, 0.4f, 0));
        // Bones at their bind pose and unknown bones lift nothing.
        mPlayer->SetBone("GAME_R1_BROW1", Vector(0, 2, 0, 0), Vector(0, 2, 0, 0));
        entity->UpdateAnimation(0.1f, false);
        const Symbol w0("NormalWeights0"), w1("NormalWeights1");
        EXPECT_NEAR(entity->GetMaterialParam(w0, 1), c.weights0.x, 1e-4f) << c.name << " W1";
        EXPECT_NEAR(entity->GetMaterialParam(w0, 2), c.weights0.y, 1e-4f) << c.name << " W2";
        EXPECT_NEAR(entity->GetMaterialParam(w0, 3), c.weights0.z, 1e-4f) << c.name << " W3";
        EXPECT_NEAR(entity->GetMaterialParam(w0, 4), c.weights0.w, 1e-4f) << c.name << " W4";
        EXPECT_NEAR(entity->GetMaterialParam(w1, 1), c.weights1.x, 1e-4f) << c.name << " W5";
        EXPECT_NEAR(entity->GetMaterialParam(w1, 4), c.weights1.w, 1e-4f) << c.name << " W8";
    }
}

TEST_F(EntityAnimation, LipSyncNeverAddressesALayerBeyondThePlayersCount) {
    SmartPtr<SkeletalMesh> mesh = NewObject<SkeletalMesh>(SkeletalMesh::GetTypeDesc());
    mesh->mHasVisemes = true;
    mesh->mVisemes.mGain = 0.5f;
    for (const char* name : {"AA", "EE", "OO", "MM"}) mesh->mVisemes.mVisemes.PushBack({Symbol(name), Symbol("Mouth")});
    ScriptedSpeech speech;
    speech.mList = true;
    // Six visemes (one unmapped, one silent) for a player of 16 layers: two fit.
    speech.mWeights = {{0, 0.8f}, {7, 1.0f}, {1, 0.0f}, {2, 0.4f}, {3, 0.6f}, {1, 0.2f}};
    struct Case {
        int32 layers;
        size_t plays;
    } const cases[] = {{16, 2}, {15, 1}, {14, 0}, {3, 0}, {40, 4}};
    for (const Case& c : cases) {
        SmartPtr<PlainEntity> entity = Animated(Vector(0, 0, 0, 0));
        entity->mMesh.Bind(mesh.GetNode(), SkeletalMesh::GetTypeDesc());
        mPlayer->mLayerCount = c.layers;
        mPlayer->mSpeech = &speech;
        entity->UpdateLipSync();
        EXPECT_LT(mPlayer->mHighestLayer, c.layers) << c.layers;
        std::vector<ScriptedAnimPlayer::LayerCall> plays;
        for (const auto& call : mPlayer->mCalls)
            if (call.mOp == "play") plays.push_back(call);
        ASSERT_EQ(plays.size(), c.plays) << c.layers;
        if (!plays.empty()) {
            EXPECT_EQ(plays[0].mLayer, 14);
            EXPECT_EQ(plays[0].mName, Symbol("AA"));
            EXPECT_EQ(plays[0].mFlags, 8611u);
        }
        if (plays.size() > 1) EXPECT_EQ(plays[1].mName, Symbol("OO")) << "unmapped and silent visemes are skipped";
        for (const auto& call : mPlayer->mCalls)
            if (call.mOp == "weight" && call.mLayer == 14) EXPECT_NEAR(call.mValue, 0.4f, 1e-6f);
    }
}

TEST_F(EntityAnimation, LipSyncPairBlendsOnItsLayerAndSilenceStopsIt) {
    SmartPtr<SkeletalMesh> mesh = NewObject<SkeletalMesh>(SkeletalMesh::GetTypeDesc());
    mesh->mHasVisemes = true;
    mesh->mVisemes.mGain = 0.75f;
    mesh->mVisemes.mVisemes.PushBack({Symbol("AA"), Symbol("Mouth")});
    mesh->mVisemes.mVisemes.PushBack({Symbol("EE"), Symbol("Mouth")});
    SmartPtr<PlainEntity> entity = Animated(Vector(0, 0, 0, 0));
    entity->mMesh.Bind(mesh.GetNode(), SkeletalMesh::GetTypeDesc());
    ScriptedSpeech speech;
    speech.mPair = true;
    speech.mFirst = 0;
    speech.mSecond = 1;
    speech.mBlend = 0.5f;
    mPlayer->mSpeech = &speech;
    entity->UpdateLipSync();
    ASSERT_GE(mPlayer->mCalls.size(), 4u);
    EXPECT_EQ(mPlayer->mCalls[0].mOp, "play");
    EXPECT_EQ(mPlayer->mCalls[0].mLayer, 13);
    EXPECT_EQ(mPlayer->mCalls[0].mValue, 0.75f);
    EXPECT_EQ(mPlayer->mCalls[2].mName, Symbol("EE"));
    EXPECT_EQ(mPlayer->mCalls[2].mValue, 0.25f);

    speech.mPair = false;
    mPlayer->mCalls.clear();
    entity->UpdateLipSync();
    ASSERT_EQ(mPlayer->mCalls.size(), 1u);
    EXPECT_EQ(mPlayer->mCalls[0].mOp, "stop");
    EXPECT_EQ(mPlayer->mCalls[0].mLayer, 13);

    speech.mPlaying = false;
    mPlayer->mCalls.clear();
    entity->UpdateLipSync();
    EXPECT_TRUE(mPlayer->mCalls.empty());
}

TEST_F(EntityAnimation, LightMappedEntitiesAreNeverAnimatedAndUnknownMorphsReadAsTheLargestFloat) {
    SmartPtr<PlainEntity> entity = Animated(Vector(0, 0, 0, 0));
    GetRenderObject(*entity)->mHasSkinning = true;
    EXPECT_TRUE(entity->IsAnimated());
    entity->mUseLightMap = true;
    EXPECT_FALSE(entity->IsAnimated());

    SmartPtr<MeshBase> mesh = MakeMesh(Box::Empty());
    entity->mMesh.Bind(mesh.GetNode(), MeshBase::GetTypeDesc());
    EXPECT_EQ(entity->GetMorphValue(Symbol("Smile")), FLT_MAX);
    entity->SetMorphValue(Symbol("Smile"), 0.25f);
    EXPECT_EQ(entity->GetMorphValue(Symbol("Smile")), 0.25f);
}

}  // namespace
