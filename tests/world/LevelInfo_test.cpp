// The level information's own settings and what it hands to the game rules,
// the scripts, the renderer and the session.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/Seam.h"
#include "graphics/RenderSettings.h"
#include "script/NullScriptMgr.h"
#include "script/Script.h"
#include "support/FileEnvironment.h"
#include "support/WorldRegistry.h"
#include "types/ObjectTypeRegistry.h"
#include "world/ContextImpl.h"
#include "world/EngineNavigation.h"
#include "world/EngineNpcMgr.h"
#include "world/HandleCast.h"
#include "world/LevelInfo.h"
#include "world/NullGameRules.h"
#include "world/PortsDb.h"
#include "world/RegionMgrImpl.h"

namespace {

// Game rules that note what a level hands them and may start levels
// themselves.
class LevelNoteRules : public NullGameRules {
    NS_DECLARE_CLASS(LevelNoteRules, NullGameRules)
public:
    int32 GetReplicationRole() const override { return 1; }
    bool TakesOverLevelStart() const override { return mTakeOver; }
    void RunControlScript(const ScriptCall& call) override { mScripts.push_back(call.GetScript().Get()); }
    bool mTakeOver = false;
    std::vector<Script*> mScripts;
};

// A script manager that notes the calls it is asked to run and resume.
class LevelNoteScripts : public NullScriptMgr {
public:
    bool Run(ScriptCall& call) override {
        ++mRuns;
        return mStarts;
    }
    bool Resume(const SmartPtr<ScriptThread>&) override {
        ++mResumes;
        return true;
    }
    bool mStarts = true;
    int mRuns = 0;
    int mResumes = 0;
};

// The level's navigation zone: notes what it is given.
class NavZoneNotes : public EngineNavZone {
    NS_DECLARE_CLASS(NavZoneNotes, EngineNavZone)
public:
    void SetContext(const WeakPtr<Context>& world) override { mWorld = world.Get(); }
    void SetNavMesh(const TypeRes& mesh) override { mMeshes.push_back(mesh.GetType()); }
    void SetTacticalMap(const TypeRes& map) override { mMaps.push_back(map.GetType()); }
    void Start() override { ++mStarts; }
    Context* mWorld = nullptr;
    std::vector<ObjectType*> mMeshes;
    std::vector<ObjectType*> mMaps;
    int mStarts = 0;
};

// An NPC manager with navigation: notes the zones and maps it gets.
class NavNpcNotes : public EngineNpcMgr {
    NS_DECLARE_CLASS(NavNpcNotes, EngineNpcMgr)
public:
    void Init(const WeakPtr<Context>&) override {}
    void Update(float) override {}
    bool HasNavigation() const override { return true; }
    void RegisterNavZone(const WeakPtr<Object>& zone) override { mZones.push_back(zone.Get()); }
    void SetTacticalMap(const TypeRes& map) override { mMaps.push_back(map.GetType()); }
    std::vector<Object*> mZones;
    std::vector<ObjectType*> mMaps;
};

class DefenseNotes : public Entity, public EngineDefenseVolume {
    NS_DECLARE_CLASS(DefenseNotes, Entity)
public:
    void ClearDefenders() override { ++mCleared; }
    int mCleared = 0;
};

}  // namespace

inline ObjectType* NavZoneNotes::GetTypeDesc() {
    return TypeDeclDetail::MakeDescriptor<NavZoneNotes, false>("/NE/Types/Navigation/", "NavZone",
                                                               &EngineNavZone::GetTypeDesc);
}
inline ObjectType* NavNpcNotes::GetTypeDesc() {
    return TypeDeclDetail::MakeDescriptor<NavNpcNotes, false>("/Tests/World/", "NavNpcNotes",
                                                              &EngineNpcMgr::GetTypeDesc);
}
inline ObjectType* DefenseNotes::GetTypeDesc() {
    return TypeDeclDetail::MakeDescriptor<DefenseNotes, false>("/Tests/World/", "DefenseNotes", &Entity::GetTypeDesc);
}

inline ObjectType* LevelNoteRules::GetTypeDesc() {
    return TypeDeclDetail::MakeDescriptor<LevelNoteRules, false>("/Tests/World/", "LevelNoteRules",
                                                                 &NullGameRules::GetTypeDesc);
}

namespace {

class LevelInfoEnvironment : public WorldRegistryEnvironment {
    void AddMoreTypes(TypeList& list) override {
        list.AddType(GameRules::GetTypeDesc());
        list.AddType(NullGameRules::GetTypeDesc());
        list.AddType(LevelNoteRules::GetTypeDesc());
        list.AddType(NavZoneNotes::GetTypeDesc());
        list.AddType(NavNpcNotes::GetTypeDesc());
        list.AddType(DefenseNotes::GetTypeDesc());
    }
};
[[maybe_unused]] ::testing::Environment* const gLevelInfoEnvironment = AddFileEnvironment(new LevelInfoEnvironment);

class LevelInfoSettings : public ::testing::Test {
protected:
    void SetUp() override {
        mWorld = NewObject<ContextImpl>(ContextImpl::GetTypeDesc());
        mRegion = NewObject<RegionMgrImpl>(RegionMgrImpl::GetTypeDesc());
        mWorld->SetRegionMgr(mRegion);
        ASSERT_TRUE(mRegion->Init(WeakPtr<Context>(mWorld), 2, RegionMgrImpl::kInitPortConnections));
    }
    void TearDown() override {
        if (mWorld) mWorld->Clear();
    }
    SmartPtr<LevelInfo> MakeInfo(const char* text = "") {
        SmartPtr<Object> made;
        ObjectTypeRegistry::Get().CreateInstance(made, LevelInfo::GetTypeDesc());
        if (made && text[0]) ObjectTypeRegistry::Get().ParsePropertyText(LevelInfo::GetTypeDesc(), String(text), made.Get(), 0);
        return HandleCast<LevelInfo>(made);
    }
    LevelNoteRules* AddRules() {
        SmartPtr<Object> rules = mRegion->CreateObjectHandle(ObjectCreateArgs(LevelNoteRules::GetTypeDesc()));
        mRegion->FindGameRules();
        return ObjectCast<LevelNoteRules>(rules.Get());
    }
    static std::string TextOf(const SmartPtr<LevelInfo>& info) {
        String text;
        ObjectTypeRegistry::Get().GetObjectText(SmartPtr<Object>(info), text, 0);
        return std::string(text.CStr(), text.Length());
    }

    SmartPtr<ContextImpl> mWorld;
    SmartPtr<RegionMgrImpl> mRegion;
};

TEST_F(LevelInfoSettings, DefaultsAndLightingNamesReadAndWriteBack) {
    SmartPtr<LevelInfo> plain = MakeInfo();
    ASSERT_TRUE(plain);
    EXPECT_FLOAT_EQ(plain->mCameraFarPlane, 1000.0f);
    EXPECT_EQ(plain->mLightingParams.mAoMaxRay, 256u);
    EXPECT_EQ(plain->mLightingParams.mAoMinRay, 64u);
    EXPECT_FLOAT_EQ(plain->mLightingParams.mGiEnvironmentIntensity, 0.75f);
    EXPECT_EQ(plain->mLightingParams.mSkyLightColor.r, 128);
    EXPECT_EQ(plain->mLightingParams.mSkyLightColor.a, 255);
    EXPECT_EQ(plain->mLightingParams.mFgInterpolationPoints, 15u);

    struct Case {
        const char* name;
        LightingParams::LightLeakReduction value;
    };
    for (const Case& c : {Case{"LLR_OFF", LightingParams::LLR_OFF}, Case{"LLR_FAST", LightingParams::LLR_FAST},
                          Case{"LLR_SLOW", LightingParams::LLR_SLOW}}) {
        const std::string text = std::string("LightingParams={\nlp.reduceLightLeak=") + c.name +
                                 "\nlp.aoMaxRay=100\n}\nChapterNumber=3\n";
        SmartPtr<LevelInfo> info = MakeInfo(text.c_str());
        ASSERT_TRUE(info);
        EXPECT_EQ(info->mLightingParams.mReduceLightLeak, c.value) << c.name;
        EXPECT_EQ(info->mLightingParams.mAoMaxRay, 100u) << c.name;
        EXPECT_EQ(info->GetChapterNumber(), 3u);
        // Only values other than the defaults are written.
        const std::string written = TextOf(info);
        EXPECT_EQ(written.find(std::string("lp.reduceLightLeak=") + c.name) != std::string::npos,
                  c.value != LightingParams::LLR_OFF)
            << written;
        // Read back, the written text gives the same values.
        SmartPtr<LevelInfo> again = MakeInfo(written.c_str());
        EXPECT_EQ(again->mLightingParams.mReduceLightLeak, c.value) << written;
        EXPECT_EQ(again->mLightingParams.mAoMaxRay, 100u) << written;
    }
}

TEST_F(LevelInfoSettings, LegacyConnectionsAreReadAndDropped) {
    SmartPtr<LevelInfo> info = MakeInfo(
        "Connections={\n{OutObject=/LevelInfo0\nOutName=OnLevelStarted\nInObject=/LevelInfo0\nInName=SpawnPlayers\n"
        "Linked=0\n}\n}\nLevelTitle=After\n");
    ASSERT_TRUE(info);
    EXPECT_EQ(std::string(info->mLevelTitle.CStr()), "After") << "what follows the list is still read";
    const std::string written = TextOf(info);
    EXPECT_EQ(written.find("OnLevelStarted"), std::string::npos) << written;
}

// The level starts once the session says it may: the scope's post-processing
// comes back from the copy taken at registration and the listeners run;
// game rules that start levels themselves leave all of it to themselves.
TEST_F(LevelInfoSettings, StartRestoresPostProcessingUnlessTheRulesTakeOver) {
    for (bool takeOver : {false, true}) {
        SetUp();
        LevelNoteRules* rules = AddRules();
        ASSERT_NE(rules, nullptr);
        rules->mTakeOver = takeOver;
        SmartPtr<LevelInfo> info = MakeInfo();
        info->mPostProcessInfo.mParameters[0] = 2.0f;
        mRegion->RegisterObject(SmartPtr<Object>(info));
        info->OnRegistered();
        info->mPostProcessInfo.mParameters[0] = 9.0f;  // changed while playing
        int started = 0;
        class Counter : public Object {
        public:
            void Started() { ++(*mCount); }
            int* mCount = nullptr;
        };
        SmartPtr<Counter> counter = NewObject<Counter>(nullptr);
        counter->mCount = &started;
        info->AddLevelStartedListener(SmartCallback0<void>(counter, &Counter::Started));
        info->SetStartPending(true);
        info->StartLevel();
        EXPECT_FALSE(info->IsStartPending());
        EXPECT_EQ(started, takeOver ? 0 : 1);
        EXPECT_FLOAT_EQ(info->mPostProcessInfo.mParameters[0], takeOver ? 9.0f : 2.0f);
        TearDown();
    }
}

// The level's control script goes to the game rules once, on a master
// copy; without a script the level still counts as handled.
TEST_F(LevelInfoSettings, ControlScriptGoesToTheRulesOnceOnAMaster) {
    LevelNoteRules* rules = AddRules();
    ASSERT_NE(rules, nullptr);
    SmartPtr<Script> script = NewObject<Script>(Script::GetTypeDesc());
    struct Case {
        int32 role;
        bool withScript;
        size_t handed;
        bool applied;
    };
    for (const Case& c : {Case{1, true, 1, true}, Case{3, false, 0, true}, Case{2, true, 0, false}}) {
        rules->mScripts.clear();
        SmartPtr<LevelInfo> info = MakeInfo();
        info->SetContext(SmartPtr<Context>(mWorld));
        if (c.withScript) info->mGameRulesScriptOverride.SetScript(script);
        info->mRole = c.role;
        info->OnPropertiesLoaded();
        info->OnPropertiesLoaded();
        EXPECT_EQ(rules->mScripts.size(), c.handed) << "role " << c.role;
        if (c.handed) EXPECT_EQ(rules->mScripts[0], script.Get());
        EXPECT_EQ(info->IsGameRulesScriptApplied(), c.applied) << "role " << c.role;
    }
}

TEST_F(LevelInfoSettings, LocalAvatarGetsThePostProcessingAndTheAvatarScript) {
    LevelNoteScripts scripts;
    SeamScope<ScriptMgrSeam> installed(&scripts);
    SmartPtr<Script> script = NewObject<Script>(Script::GetTypeDesc());
    for (bool starts : {true, false}) {
        scripts.mRuns = scripts.mResumes = 0;
        scripts.mStarts = starts;
        SmartPtr<LevelInfo> info = MakeInfo();
        info->mPostProcessInfo.mParameters[1] = 4.0f;
        info->OnRegistered();
        info->mPostProcessInfo.mParameters[1] = 7.0f;
        info->mOnLocalAvatarCreatedScript.SetScript(script);
        info->OnLocalAvatarCreated(SmartPtr<Object>());
        EXPECT_FLOAT_EQ(info->mPostProcessInfo.mParameters[1], 4.0f);
        EXPECT_EQ(scripts.mRuns, 1);
        EXPECT_EQ(scripts.mResumes, starts ? 1 : 0) << "only a started script is resumed";
    }
}

TEST_F(LevelInfoSettings, LodDeathVideosAndTacticalMapAnswerFromTheLevel) {
    SmartPtr<LevelInfo> info = MakeInfo("EnableMeshLod=0\nIdealPPT=12\nMinLodDistance=6\n");
    RenderSettings settings;
    info->GetLodSettings(settings);
    EXPECT_FALSE(settings.mEnableMeshLod);
    EXPECT_EQ(settings.mIdealPPT, 12u);
    EXPECT_FLOAT_EQ(settings.mMinLodDistance, 6.0f);

    TypeRes video;
    info->GetRandomDeathVideo(video);
    EXPECT_EQ(video.GetType(), nullptr) << "no videos: none";
    SmartPtr<Object> held = NewObject<Object>(nullptr);
    TypeRes only;
    only.Bind(held.GetNode(), LevelInfo::GetTypeDesc());
    info->mDeathVideos.PushBack(only);
    info->GetRandomDeathVideo(video);
    EXPECT_EQ(video.GetType(), LevelInfo::GetTypeDesc());

    ScopedPath path;
    info->GetTacticalMapPath(path);
    EXPECT_TRUE(path.mName.IsEmpty() && path.mScope.IsEmpty());
    info->mGeneratedTacticalMap.Bind(held.GetNode(), LevelInfo::GetTypeDesc());
    info->GetTacticalMapPath(path);
    EXPECT_EQ(path, LevelInfo::GetTypeDesc()->GetScopedName());
}

// Navigation comes up when the level joins its world: a zone only outside a
// prefab's scope and when a mesh or tactical map is named; the zone gets the
// loaded mesh and the map, the NPC manager's navigation gets the zone and the
// map; the zone starts once until defense volumes are reset.
TEST_F(LevelInfoSettings, NavigationZoneIsSetUpOnceAndStartsOnce) {
    SmartPtr<PortsDb> mesh = NewObject<PortsDb>(PortsDb::GetTypeDesc());
    mesh->SetState(kResourceLoaded);
    struct Case {
        const char* scope;
        bool withMesh;
        bool withMap;
        bool zone;
    };
    for (const Case& c : {Case{"/", true, false, true}, Case{"/", false, true, true}, Case{"/", false, false, false},
                          Case{"/Prefab2/", true, true, false}}) {
        SetUp();
        SmartPtr<Object> npcsMade;
        ObjectTypeRegistry::Get().CreateInstance(npcsMade, NavNpcNotes::GetTypeDesc());
        mWorld->SetNpcMgr(HandleCast<EngineNpcMgr>(npcsMade));
        NavNpcNotes* npcs = ObjectCast<NavNpcNotes>(npcsMade.Get());
        SmartPtr<LevelInfo> info = MakeInfo();
        info->SetScope(Symbol(c.scope));
        if (c.withMesh) info->mNavMesh.Bind(mesh.GetNode(), PortsDb::GetTypeDesc());
        if (c.withMap) info->mGeneratedTacticalMap.Bind(mesh.GetNode(), PortsDb::GetTypeDesc());
        info->AttachToWorld(SmartPtr<Context>(mWorld));
        WeakPtr<Object> zoneHandle;
        info->GetNavZone(zoneHandle);
        NavZoneNotes* zone = ObjectCast<NavZoneNotes>(zoneHandle.Get());
        const std::string name = std::string(c.scope) + (c.withMesh ? " mesh" : "") + (c.withMap ? " map" : "");
        ASSERT_EQ(zone != nullptr, c.zone) << name;
        if (!zone) {
            EXPECT_TRUE(npcs->mZones.empty()) << name;
            TearDown();
            continue;
        }
        EXPECT_EQ(zone->mWorld, mWorld.Get());
        EXPECT_EQ(zone->mMeshes, std::vector<ObjectType*>{c.withMesh ? PortsDb::GetTypeDesc() : nullptr}) << name;
        EXPECT_EQ(zone->mMaps.size(), c.withMap ? 1u : 0u) << name;
        EXPECT_EQ(npcs->mMaps.size(), c.withMap ? 1u : 0u) << name;
        EXPECT_EQ(npcs->mZones, std::vector<Object*>{zone}) << name;

        SmartPtr<Object> volume = mRegion->CreateEntityHandle(EntityCreateArgs(DefenseNotes::GetTypeDesc()));
        ASSERT_TRUE(volume);
        info->StartNavZone();
        info->StartNavZone();
        EXPECT_EQ(zone->mStarts, 1);
        info->ResetDefenseVolumes();
        EXPECT_EQ(ObjectCast<DefenseNotes>(volume.Get())->mCleared, 1);
        info->StartNavZone();
        EXPECT_EQ(zone->mStarts, 2) << "a reset lets the zone start again";
        TearDown();
    }
}

}  // namespace
