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


// A world whose animation manager makes scripted players, and an animation
// resource holding "Open" (and "Idle", whose rate sets the answer).
class EntityAnimationPlayback : public EntityAnimation {
protected:
    void SetUp() override {
        EntityAnimation::SetUp();
        mWorld->SetAnimationMgr(mAnimations);
        mScene->SetState(kResourceLoaded);
        mScene->mRates["Idle"] = 0.5f;
    }
    TypeRes SceneRef() const {
        TypeRes ref;
        ref.Bind(mScene.GetNode(), TableAnimScene::GetTypeDesc());
        return ref;
    }
    std::vector<ScriptedAnimPlayer::LayerCall> CallsOf(const char* op) const {
        std::vector<ScriptedAnimPlayer::LayerCall> out;
        for (const auto& call : mAnimations->mLast->mCalls)
            if (call.mOp == op) out.push_back(call);
        return out;
    }

    SmartPtr<ScriptedAnimationMgr> mAnimations =
        NewObject<ScriptedAnimationMgr>(ScriptedAnimationMgr::GetTypeDesc());
    SmartPtr<TableAnimScene> mScene = NewObject<TableAnimScene>(TableAnimScene::GetTypeDesc());
};

TEST_F(EntityAnimationPlayback, PlayAnimationFlagsLayersMasksAndLength) {
    struct Case {
        const char* name;
        float firstTime, secondTime;
        bool firstMark, secondMark, loop;
        int32 layer;
        const char* mask;  // "" asks for the animation's own
        uint32 flags;
        int32 playedLayer;
        const char* playedMask;
        bool duration, blend;
        float seconds;
    } const cases[] = {
        {"plain, default layer", 0, 0, false, false, false, -1, "", 128, 12, "Body", false, false, 2.0f},
        {"blend in", 0.2f, 0, false, false, false, 3, "", 136, 3, "Body", true, false, 2.0f},
        {"blend in with the first mark", 0.2f, 0, true, false, false, 3, "", 2176, 3, "Body", true, false, 2.0f},
        {"a first mark alone changes nothing", 0, 0, true, false, false, 3, "", 128, 3, "Body", false, false, 2.0f},
        {"blend in and out", 0.2f, 0.5f, false, false, false, 3, "", 1160, 3, "Body", true, true, 1.5f},
        {"blend out alone", 0, 0.5f, false, false, false, 3, "", 1152, 3, "Body", false, false, 1.5f},
        {"looping, second mark, own mask", 0, 0, false, true, true, 5, "Arms", 133, 5, "Arms", false, false, 2.0f},
    };
    for (const Case& c : cases) {
        AnimPlaySettings settings;
        settings.mFirstTime = c.firstTime;
        settings.mSecondTime = c.secondTime;
        settings.mFirstMark = c.firstMark;
        settings.mSecondMark = c.secondMark;
        settings.mMaskName = Symbol("Body");
        mScene->mAnimations["Open"] = settings;
        SmartPtr<PlainEntity> entity = Spawn<PlainEntity>();
        entity->mAnimationName = Symbol("Idle");
        Entity::AnimationRequest request;
        request.mResource = SceneRef();
        request.mAnimation = Symbol("Open");
        request.mLoop = c.loop;
        request.mLayer = c.layer;
        request.mMaskName = Symbol(c.mask);
        EXPECT_NEAR(entity->PlayAnimation(request), c.seconds, 1e-6f) << c.name;
        ASSERT_TRUE(mAnimations->mLast) << c.name;
        const auto plays = CallsOf("play");
        ASSERT_EQ(plays.size(), 1u) << c.name;
        EXPECT_EQ(plays[0].mLayer, c.playedLayer) << c.name;
        EXPECT_EQ(plays[0].mName, Symbol("Open")) << c.name;
        EXPECT_EQ(plays[0].mFlags, c.flags) << c.name;
        EXPECT_EQ(plays[0].mValue, 1.0f) << c.name;
        const auto masks = CallsOf("mask");
        ASSERT_EQ(masks.size(), 1u) << c.name;
        EXPECT_EQ(masks[0].mName, Symbol(c.playedMask)) << c.name;
        EXPECT_EQ(CallsOf("duration").size(), c.duration ? 1u : 0u) << c.name;
        EXPECT_EQ(CallsOf("blend").size(), c.blend ? 1u : 0u) << c.name;
        // The scene stays bound with the entity's own animation name.
        EXPECT_EQ(mAnimations->mLast->mBoundAnimation, Symbol("Idle")) << c.name;
    }
}

TEST_F(EntityAnimationPlayback, NothingPlaysWithoutAnAnimationOrAPlayer) {
    mScene->mAnimations["Open"] = AnimPlaySettings();
    SmartPtr<PlainEntity> entity = Spawn<PlainEntity>();
    SmartPtr<MeshBase> notAnimation = MakeMesh(Box::Empty());
    TypeRes wrongKind;
    wrongKind.Bind(notAnimation.GetNode(), MeshBase::GetTypeDesc());

    struct Case {
        const char* name;
        TypeRes resource;
        const char* animation;
    } const cases[] = {
        {"no resource", TypeRes(), "Open"},
        {"not an animation resource", wrongKind, "Open"},
        {"no animation of that name", SceneRef(), "Close"},
    };
    for (const Case& c : cases) {
        Entity::AnimationRequest request;
        request.mResource = c.resource;
        request.mAnimation = Symbol(c.animation);
        EXPECT_EQ(entity->PlayAnimation(request), 0.0f) << c.name;
        EXPECT_EQ(mAnimations->mMade, 0) << c.name;
        EXPECT_FALSE(entity->HasAnimationPlayer()) << c.name;
    }

    // A world whose manager makes no players plays nothing either.
    mWorld->SetAnimationMgr(NewObject<NullAnimationMgr>(NullAnimationMgr::GetTypeDesc()));
    EXPECT_EQ(entity->LoopAnimation(SceneRef(), Symbol("Open")), 0.0f);
    EXPECT_FALSE(entity->HasAnimationPlayer());
    EXPECT_EQ(mScene->mTimelineUpdates, 1) << "the scene still prepared its timeline";
}

TEST_F(EntityAnimationPlayback, SceneMakesOnePlayerSeededFromTheEntity) {
    SmartPtr<PlainEntity> entity = Spawn<PlainEntity>(Vector(4, 5, 6));
    SmartPtr<MeshBase> mesh = MakeMesh(Box::Empty());
    entity->mMesh.Bind(mesh.GetNode(), MeshBase::GetTypeDesc());
    SmartPtr<AnimRetarget> retarget = NewObject<AnimRetarget>(AnimRetarget::GetTypeDesc());
    entity->mAnimRetarget.Bind(retarget.GetNode(), AnimRetarget::GetTypeDesc());
    entity->mRootMotion = true;
    entity->mRootMotionChannel = Symbol("Root");

    entity->SetAnimationScene(SceneRef(), Symbol("Walk"));
    ASSERT_EQ(mAnimations->mMade, 1);
    ScriptedAnimPlayer* player = mAnimations->mLast;
    EXPECT_EQ(entity->GetAnimPlayer(), player);
    EXPECT_EQ(mAnimations->mLastEntity.Get(), entity.Get());
    EXPECT_EQ(player->mRetarget.GetObject(), retarget.Get());
    EXPECT_EQ(player->mBoundMesh.GetObject(), mesh.Get());
    EXPECT_EQ(player->mBoundScene.GetObject(), mScene.Get());
    EXPECT_EQ(player->mBoundAnimation, Symbol("Walk"));
    EXPECT_EQ(player->mRootMatrix.row[3].x, 4.0f);
    EXPECT_EQ(player->mRootChannel, Symbol("Root"));

    // A second scene rebinds the same player.
    entity->SetAnimationScene(SceneRef(), Symbol("Run"));
    EXPECT_EQ(mAnimations->mMade, 1);
    EXPECT_EQ(player->mBinds, 2);
    EXPECT_EQ(player->mBoundAnimation, Symbol("Run"));

    // Outside a world only the names are stored.
    SmartPtr<PlainEntity> loose = NewObject<PlainEntity>(PlainEntity::GetTypeDesc());
    loose->SetAnimationScene(SceneRef(), Symbol("Walk"));
    EXPECT_EQ(loose->mAnimationName, Symbol("Walk"));
    EXPECT_EQ(mAnimations->mMade, 1);
}

TEST_F(EntityAnimationPlayback, EnteringAWorldMakesPlayersOnlyForAnimatedEntities) {
    SmartPtr<SkeletalMesh> skeletal = NewObject<SkeletalMesh>(SkeletalMesh::GetTypeDesc());
    SmartPtr<MeshBase> rigid = MakeMesh(Box::Empty());
    struct Case {
        const char* name;
        bool scene, skeleton, borrowsPose;
        bool player;
    } const cases[] = {
        {"rigid mesh", false, false, false, false},
        {"skeletal mesh", false, true, false, true},
        {"scene", true, false, false, true},
        {"borrowed pose", false, false, true, true},
    };
    for (const Case& c : cases) {
        mAnimations->mMade = 0;
        SmartPtr<PlainEntity> entity = Spawn<PlainEntity>();
        if (c.skeleton)
            entity->mMesh.Bind(skeletal.GetNode(), SkeletalMesh::GetTypeDesc());
        else
            entity->mMesh.Bind(rigid.GetNode(), MeshBase::GetTypeDesc());
        if (c.scene) entity->mAnimationScene = SceneRef();
        entity->mUseParentAnimState = c.borrowsPose;
        entity->StartAnimation();
        EXPECT_EQ(entity->HasAnimationPlayer(), c.player) << c.name;
        EXPECT_EQ(mAnimations->mMade, c.player ? 1 : 0) << c.name;
    }
    const int32 clears = mScene->mEndTimeClears;
    SmartPtr<PlainEntity> entity = Spawn<PlainEntity>();
    entity->mAnimationScene = SceneRef();
    entity->RemoveFromWorld();
    EXPECT_EQ(mScene->mEndTimeClears, clears + 1);
}

TEST_F(EntityAnimationPlayback, BoneQueriesAnswerFromThePoseOrTheBindPose) {
    SmartPtr<PlainEntity> entity = Spawn<PlainEntity>(Vector(10, 0, 0));
    Matrix44 out;
    EXPECT_FALSE(entity->GetBoneTransform(Symbol("Head"), out)) << "no player";
    EXPECT_FALSE(entity->SetBoneDirector(Symbol("Head"), 90, 0, 0)) << "no player";

    entity->SetAnimationScene(SceneRef(), Symbol("Idle"));
    ScriptedAnimPlayer* player = mAnimations->mLast;
    ASSERT_TRUE(player);
    Matrix44 bind, pose;
    bind.row[3] = Vector(0, 1, 0, 1);
    pose.row[3] = Vector(0, 2, 0, 1);
    player->SetBoneMatrices("Head", bind, pose);

    struct Case {
        const char* name;
        const char* bone;
        bool hasPose, world;
        bool found;
        Vector translation;
    } const cases[] = {
        {"unknown bone", "Tail", true, false, false, Vector()},
        {"bind pose before any evaluation", "Head", false, false, true, Vector(0, 1, 0, 1)},
        {"evaluated pose", "Head", true, false, true, Vector(0, 2, 0, 1)},
        {"world form", "Head", true, true, true, Vector(10, 2, 0, 1)},
        {"unknown bone, world form", "Tail", true, true, false, Vector()},
    };
    for (const Case& c : cases) {
        player->mHasPose = c.hasPose;
        Matrix44 m;
        const bool found = c.world ? entity->GetBoneWorldTransform(Symbol(c.bone), m)
                                   : entity->GetBoneTransform(Symbol(c.bone), m);
        ASSERT_EQ(found, c.found) << c.name;
        if (!found) continue;
        EXPECT_NEAR(m.row[3].x, c.translation.x, 1e-5f) << c.name;
        EXPECT_NEAR(m.row[3].y, c.translation.y, 1e-5f) << c.name;
    }

    // The layer form asks for that layer and time; the bind form adds the
    // local attachment.
    ASSERT_TRUE(entity->GetLayerBoneWorldTransform(Symbol("Head"), 2, 0.5f, out));
    EXPECT_NEAR(out.row[3].x, 12.5f, 1e-5f);
    EXPECT_FALSE(entity->GetLayerBoneTransform(Symbol("Tail"), 2, 0.5f, out));
    SmartPtr<PlainEntity> parent = Spawn<PlainEntity>();
    ASSERT_TRUE(entity->AttachTo(parent->GetSelf(), Symbol()));
    entity->SetLocalTransform(Vector(0, 0, 3, 0), Quaternion());
    ASSERT_TRUE(entity->GetBoneBindTransform(Symbol("Head"), out));
    EXPECT_NEAR(out.row[3].y, 1.0f, 1e-5f);
    EXPECT_NEAR(out.row[3].z, 3.0f, 1e-5f);

    EXPECT_FALSE(entity->SetBoneDirector(Symbol("Tail"), 90, 0, 0));
    EXPECT_TRUE(player->mDirectors.empty());
    ASSERT_TRUE(entity->SetBoneDirector(Symbol("Head"), 90, 0, 0));
    ASSERT_EQ(player->mDirectors.size(), 1u);
    EXPECT_EQ(player->mDirectors[0].mBone, player->FindBone(Symbol("Head")));
    EXPECT_EQ(player->mDirectors[0].mMode, 2);
    const Quaternion expected = Quaternion::FromEuler(90, 0, 0);
    EXPECT_NEAR(player->mDirectors[0].mRotation.y, expected.y, 1e-6f);
    EXPECT_NEAR(player->mDirectors[0].mRotation.w, expected.w, 1e-6f);
}

TEST_F(EntityAnimationPlayback, PlayRequestsStayWithinThePlayersLayers) {
    mScene->mAnimations["Open"] = AnimPlaySettings();
    SmartPtr<PlainEntity> entity = Spawn<PlainEntity>();
    EXPECT_FALSE(entity->PlayAnimationRequest({0, Symbol("Open"), 1.0f, 0})) << "no player";
    entity->SetAnimationScene(SceneRef(), Symbol("Idle"));
    mAnimations->mLast->mLayerCount = 16;
    EXPECT_FALSE(entity->PlayAnimationRequest({16, Symbol("Open"), 1.0f, 0}));
    EXPECT_FALSE(entity->PlayAnimationRequest({-2, Symbol("Open"), 1.0f, 0}));
    EXPECT_FALSE(entity->PlayAnimationRequest({3, Symbol("Close"), 1.0f, 0}));
    EXPECT_TRUE(entity->PlayAnimationRequest({15, Symbol("Open"), 0.5f, 9}));
    EXPECT_EQ(mAnimations->mLast->mHighestLayer, 15);
}

TEST_F(EntityAnimationPlayback, RootMotionSeedsThePlayerAndMovesTheEntity) {
    SmartPtr<PlainEntity> entity = Spawn<PlainEntity>(Vector(1, 0, 0));
    entity->SetAnimationScene(SceneRef(), Symbol("Idle"));
    ScriptedAnimPlayer* player = mAnimations->mLast;
    entity->mRootMotionChannel = Symbol("Hips");
    entity->SetRootMotion(true);
    EXPECT_EQ(player->mRootChannel, Symbol("Hips"));
    EXPECT_EQ(player->mRootMatrix.row[3].x, 1.0f);
    Matrix44 motion;
    EXPECT_FALSE(entity->GetRootMotionMatrix(motion));
    player->mHasRootMotion = true;
    player->mRootMotion.row[3] = Vector(0, 0, 2, 1);
    ASSERT_TRUE(entity->GetRootMotionMatrix(motion));
    entity->ProcessTransform(0.1f);
    EXPECT_NEAR(entity->GetSimPosition().x, 1.0f, 1e-5f);
    EXPECT_NEAR(entity->GetSimPosition().z, 2.0f, 1e-5f);
}


TEST_F(EntityAnimationPlayback, ANewMeshRebindsThePlayerAndResetsItWhenAsked) {
    SmartPtr<PlainEntity> entity = Spawn<PlainEntity>();
    entity->SetAnimationScene(SceneRef(), Symbol("Idle"));
    ScriptedAnimPlayer* player = mAnimations->mLast;
    // References are told apart by their named type: each mesh has its own.
    SmartPtr<MeshBase> first = MakeMesh(Box::Empty());
    SmartPtr<SkeletalMesh> second = NewObject<SkeletalMesh>(SkeletalMesh::GetTypeDesc());
    TypeRes firstRef, secondRef;
    firstRef.Bind(first.GetNode(), MeshBase::GetTypeDesc());
    secondRef.Bind(second.GetNode(), SkeletalMesh::GetTypeDesc());
    entity->SetMesh(firstRef, false, false);
    EXPECT_EQ(player->mBoundMesh.GetObject(), first.Get());
    EXPECT_EQ(player->mResets, 0);
    entity->SetMesh(firstRef, false, true);
    EXPECT_EQ(player->mResets, 0) << "the same mesh changes nothing";
    entity->SetMesh(secondRef, false, true);
    EXPECT_EQ(player->mBoundMesh.GetObject(), second.Get());
    EXPECT_EQ(player->mClears, 1);
    EXPECT_EQ(player->mResets, 1);
}

}  // namespace
