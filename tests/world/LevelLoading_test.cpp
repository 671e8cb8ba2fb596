#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "Base/Platform/MessageBox.h"
#include "Base/Timer.h"
#include "graphics/resources/Level.h"
#include "net/ReplicationMgr.h"
#include "support/FileEnvironment.h"
#include "support/WorldRegistry.h"
#include "types/ByteArrayArchive.h"
#include "types/ObjectTypeRegistry.h"
#include "types/PortConnectionMgr.h"
#include "types/Ports.h"
#include "types/PropertyDecl.h"
#include "types/ResourceBase.h"
#include "types/Serializers.h"
#include "types/Setting.h"
#include "world/ConnectivityMgr.h"
#include "world/ContextImpl.h"
#include "world/HitProxy.h"
#include "world/EngineVisualization.h"
#include "world/LayerPrefab.h"
#include "world/LevelInfo.h"
#include "world/LevelLoading.h"
#include "world/PrefabLinks.h"
#include "world/RegionMgrImpl.h"
#include "world/Volumes.h"
#include "world/WorldFlags.h"

namespace {

FakeTimerClock* gClock = nullptr;
constexpr int64 kUnitTicks = 10000;  // one object's text read: 1 ms of the fake clock

// A level object whose text read takes one unit of (fake) time.
class Marker : public Object {
    NS_DECLARE_CLASS(Marker, Object)
public:
    void SerializeProperties(Archive& ar) override {
        Object::SerializeProperties(ar);
        NS_PROPERTY(ar, mValue, "A value");
        {
            static constinit PropertyDecl decl = {PropertyDecl::kPlainName, "Target", "Another object"};
            ar.SetPropertyName(&decl);
            SerializeInstanceRes(ar, mTarget, nullptr);
        }
        if (ar.IsLoading() && gClock) gClock->AdvanceTicks(kUnitTicks);
    }
    void RegisterPorts() override;
    void Open() { ++mOpened; }
    int32 mValue = 0;
    int32 mOpened = 0;
    NamedHandle mTarget;
};

// Keeps a run-time state beside its properties, read only from a saved state.
class Odometer : public Object {
    NS_DECLARE_CLASS(Odometer, Object)
public:
    void SerializeProperties(Archive& ar) override {
        Object::SerializeProperties(ar);
        NS_PROPERTY(ar, mLaps, "Laps counted");
        if (ar.mRestore) NS_PROPERTY(ar, mElapsed, "Seconds run");
    }
    int32 mLaps = 0;
    int32 mElapsed = 0;
};

// A class the registry keeps out of stripped runs unless a level is edited.
class ToolOnly : public Object {
    NS_DECLARE_CLASS(ToolOnly, Object)
public:
};

// A class replicated from the server to its clients.
class Relayed : public Object {
    NS_DECLARE_CLASS(Relayed, Object)
public:
};

// A class that cannot be made: stands for a broken type.
class Broken : public Object {
    NS_DECLARE_CLASS(Broken, Object)
public:
    virtual void Pure() = 0;
};

// A level resource holding its instance list and, like a physics scene, a
// prepared list.
class TestLevel : public Level {
    NS_DECLARE_CLASS(TestLevel, Level)
public:
    const Array<ObjectRecord>& GetInstances() override { return mRecords; }
    const Array<CompiledObject>& GetCompiledObjects() override { return mCompiled; }
    Array<ObjectRecord> mRecords;
    Array<CompiledObject> mCompiled;
};

// A prepared-list object that names others of its list by index (as a joint
// names its bodies): keeps what the region hands it.
class IndexLinked : public Object, public PrefabIndexLinks {
    NS_DECLARE_CLASS(IndexLinked, Object)
public:
    void LinkPrefabObjects(const Array<SmartPtr<Object>>& instances) override {
        mSeen.clear();
        for (const SmartPtr<Object>& o : instances) mSeen.push_back(o.Get());
    }
    std::vector<Object*> mSeen;
};

// A visualisation that is not the do-nothing one.
class BoxVisualizationForLoads : public EngineVisualization {
    NS_DECLARE_CLASS(BoxVisualizationForLoads, EngineVisualization)
public:
    void Update(float) override {}
    void SetContext(const WeakPtr<Context>&) override {}
    bool IsEnabled() const override { return true; }
    int32 GetPendingCount() const override { return 0; }
    void DrawBox(const Vector&, const Matrix44&, const Color&, float) override {}
};

}  // namespace

NS_IMPLEMENT_CLASS(Marker, Object, "/Test/Load/")
NS_IMPLEMENT_CLASS(BoxVisualizationForLoads, EngineVisualization, "/Test/Load/")
NS_IMPLEMENT_CLASS(ToolOnly, Object, "/Test/Load/")
NS_IMPLEMENT_CLASS(Odometer, Object, "/Test/Load/")
NS_IMPLEMENT_CLASS(Relayed, Object, "/Test/Load/")
NS_IMPLEMENT_ABSTRACT_CLASS(Broken, Object, "/Test/Load/")
NS_IMPLEMENT_CLASS(TestLevel, Level, "/Test/Load/")
NS_IMPLEMENT_CLASS(IndexLinked, Object, "/Test/Load/")

namespace {
PortDecl sLevelLoadingInOpen("Open", String("Counts"), &Marker::Open);
}  // namespace

void Marker::RegisterPorts() {
    Object::RegisterPorts();
    PortDecl* in[] = {&sLevelLoadingInOpen};
    RegisterClassPorts(this, GetTypeDesc(), in, 1, nullptr, 0);
}

namespace {

class LoadingRegistry : public WorldRegistryEnvironment {
protected:
    void AddMoreTypes(TypeList& list) override {
        ToolOnly::GetTypeDesc()->mTypeFlags |= ObjectType::kFlagEphemeral;
        list.AddType(ToolOnly::GetTypeDesc());
        list.AddType(Marker::GetTypeDesc());
        Odometer::GetTypeDesc()->mReplication = ObjectType::kReplicationAutonomous;
        list.AddType(Odometer::GetTypeDesc());
        Relayed::GetTypeDesc()->mReplication = ObjectType::kReplicationReplicated;
        list.AddType(Relayed::GetTypeDesc());
        list.AddType(Broken::GetTypeDesc());
        list.AddType(TestLevel::GetTypeDesc());
        list.AddType(IndexLinked::GetTypeDesc());
        list.AddType(BoxVisualizationForLoads::GetTypeDesc());
        list.AddType(HitProxy::GetTypeDesc());
    }
};

[[maybe_unused]] ::testing::Environment* const gLevelLoadingEnvironment = AddFileEnvironment(new LoadingRegistry);

struct Message {
    int32 kind;
    std::string caption;
    std::string text;
};
std::vector<Message> gMessages;
void RecordMessage(int32 kind, const String& caption, const String& text) {
    gMessages.push_back({kind, caption.CStr(), text.CStr()});
}
std::vector<int32> gStates;
void RecordState(int32 state) { gStates.push_back(state); }

// Counts completion callbacks, noting how many markers the region held.
class LevelLoadingListener : public Object {
public:
    void Done() {
        ++mCalls;
        if (mRegion) mMarkersAtCall.push_back(int32(mRegion->GetObjectCount()));
    }
    int mCalls = 0;
    RegionMgrImpl* mRegion = nullptr;
    std::vector<int32> mMarkersAtCall;
};

ObjectRecord Record(ObjectType* type, const char* text, const char* scope = "/", int32 instance = -1) {
    ObjectRecord r;
    r.type = type;
    r.text = String(text);
    r.scope = Symbol(scope);
    r.instanceNumber = instance;
    return r;
}

class LevelLoadingTest : public ::testing::Test {
protected:
    void SetUp() override {
        gMessages.clear();
        gStates.clear();
        SetLevelMessageObserver(&RecordMessage);
        SetSilentSwitch(false);
        MakeWorld(2);
        mLevel = NewObject<TestLevel>(TestLevel::GetTypeDesc());
        mLevel->SetState(kResourceLoaded);
    }
    void TearDown() override {
        SetLevelMessageObserver(nullptr);
        CreateExFSM::SetStateObserver(nullptr);
        CreateExFSM::SetWorkObserver(nullptr);
        SetSilentSwitch(false);
        if (mWorld) mWorld->Clear();
    }
    static void SetSilentSwitch(bool on) {
        RunSwitches switches = GetRunSwitches();
        switches.mSilent = on;
        switches.mSmoke = false;
        SetRunSwitches(switches);
    }
    void MakeWorld(int32 side) {
        if (mWorld) mWorld->Clear();
        mWorld = NewObject<ContextImpl>(ContextImpl::GetTypeDesc());
        mRegion = NewObject<RegionMgrImpl>(RegionMgrImpl::GetTypeDesc());
        mWorld->SetRegionMgr(mRegion);
        ASSERT_TRUE(mRegion->Init(WeakPtr<Context>(mWorld), side, RegionMgrImpl::kInitPortConnections));
    }
    LevelCreateRequest Request(int32 kind = 3) {
        LevelCreateRequest request;
        request.mKind = kind;
        request.mResource.Bind(mLevel.GetNode(), TestLevel::GetTypeDesc());
        request.mContent = &mContent;
        return request;
    }
    LevelCreateMessage MessageOf(const LevelCreateRequest& request) {
        LevelCreateMessage message;
        message.mRequests.PushBack(request);
        return message;
    }
    void AddMarkers(int count, const char* scope = "/") {
        for (int i = 0; i < count; ++i) mLevel->mRecords.PushBack(Record(Marker::GetTypeDesc(), "Value=1\n", scope));
    }
    // Advances with 4 ms deadlines until loaded; answers the number of calls.
    int LoadInSlices() {
        int calls = 0;
        while (mWorld->IsLoading() && calls < 1000) {
            mWorld->AdvanceLoading(GetTimerCounter() + 4 * kUnitTicks, false);
            ++calls;
        }
        return calls;
    }
    std::vector<Marker*> Markers() const {
        std::vector<Marker*> out;
        for (const SmartPtr<Object>& o : mRegion->GetObjectRange())
            if (Marker* m = ObjectCast<Marker>(o.Get())) out.push_back(m);
        return out;
    }

    SmartPtr<ContextImpl> mWorld;
    SmartPtr<RegionMgrImpl> mRegion;
    SmartPtr<TestLevel> mLevel;
    LevelSaveState mContent;
};

TEST_F(LevelLoadingTest, SlicedPassKeepsItsDeadlinesAndStateOrder) {
    FakeTimerClock clock;
    gClock = &clock;
    AddMarkers(20);
    CreateExFSM::SetStateObserver(&RecordState);
    mWorld->HandleCreateMessage(MessageOf(Request()));

    int calls = 0;
    while (mWorld->IsLoading() && calls < 100) {
        const int64 deadline = GetTimerCounter() + 4 * kUnitTicks;
        mWorld->AdvanceLoading(deadline, false);
        EXPECT_LE(GetTimerCounter() - deadline, kUnitTicks) << "a call overran its deadline by more than one unit";
        const float progress = mWorld->GetLoadingProgress();
        EXPECT_GE(progress, 0.0f);
        EXPECT_LE(progress, 1.0f);
        ++calls;
        // A deadline already passed does no work.
        const size_t states = gStates.size();
        const uint32 objects = mRegion->GetObjectCount();
        mWorld->AdvanceLoading(GetTimerCounter() - 1, false);
        EXPECT_EQ(gStates.size(), states);
        EXPECT_EQ(mRegion->GetObjectCount(), objects);
    }
    gClock = nullptr;
    EXPECT_FALSE(mWorld->IsLoading());
    EXPECT_GE(calls, 5) << "20 one-unit objects cannot load in fewer 4-unit slices";
    EXPECT_EQ(Markers().size(), 20u);
    EXPECT_EQ(gStates, (std::vector<int32>{0, 1, 2, 4, 3, 5, 6, 7, 9, 8, 10, 11}));
    EXPECT_EQ(LevelLoadingLock::GetHeldCount(), 0) << "the pass let go of the loading lock";
}

// Every item of bulk work (an object classified, sorted, merged, registered
// or updated) costs the fake clock kBulkItemTicks, as creating a marker
// costs it kUnitTicks; a call may overrun its deadline by one unit of work:
// one object, or one slice of bulk items.
constexpr int64 kBulkItemTicks = 10;
void AdvanceClockForLoadWork(uint32 items) {
    if (gClock) gClock->AdvanceTicks(int64(items) * kBulkItemTicks);
}

TEST_F(LevelLoadingTest, NoStepOverrunsItsDeadlineByMoreThanOneUnitAtAHundredThousandObjects) {
    constexpr int kObjects = 100000;
    FakeTimerClock clock;
    gClock = &clock;
    CreateExFSM::SetWorkObserver(&AdvanceClockForLoadWork);
    AddMarkers(kObjects - 1001);
    for (int i = 0; i < 1000; ++i)
        mLevel->mRecords.PushBack(Record(Entity::GetTypeDesc(), "Position={1,0,1}\n", "/", i));
    mLevel->mRecords.PushBack(Record(LevelInfo::GetTypeDesc(), "", "/"));  // registers first though made last
    CreateExFSM::SetStateObserver(&RecordState);
    mWorld->HandleCreateMessage(MessageOf(Request()));

    const int64 slice = 4 * kUnitTicks;
    const int64 unit = std::max<int64>(kUnitTicks, int64(kLevelLoadSliceItems) * kBulkItemTicks);
    int64 worst = 0;
    int64 worstState = -1;
    int calls = 0;
    while (mWorld->IsLoading() && calls < 200000) {
        const int64 deadline = GetTimerCounter() + slice;
        mWorld->AdvanceLoading(deadline, false);
        const int64 over = GetTimerCounter() - deadline;
        if (over > worst) {
            worst = over;
            worstState = gStates.empty() ? -1 : gStates.back();
        }
        ++calls;
    }
    CreateExFSM::SetWorkObserver(nullptr);
    gClock = nullptr;
    EXPECT_FALSE(mWorld->IsLoading());
    EXPECT_LE(worst, unit) << "a call ran " << worst << " ticks past its deadline in state " << worstState;
    EXPECT_EQ(mRegion->GetObjectCount() + mRegion->GetEntityCount(), uint32(kObjects));
    EXPECT_NE(mRegion->GetLevelInfo(), nullptr);
    EXPECT_EQ(LevelLoadingLock::GetHeldCount(), 0);
}

TEST_F(LevelLoadingTest, RootLevelInfoBecomesTheRegionsAndOthersDoNot) {
    mLevel->mRecords.PushBack(Record(LevelInfo::GetTypeDesc(), "", "/Prefab1/"));
    mLevel->mRecords.PushBack(Record(LevelInfo::GetTypeDesc(), "", "/"));
    AddMarkers(2);
    mWorld->HandleCreateMessage(MessageOf(Request()));
    LoadInSlices();
    Object* info = mRegion->GetLevelInfo();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->GetScope(), GetRootScope());
}

TEST_F(LevelLoadingTest, ClientRegionHandsRoleOneObjectsToReplication) {
    MakeWorld(1);
    SmartPtr<ReplicationMgr> replication = NewObject<ReplicationMgr>(ReplicationMgr::GetTypeDesc());
    mWorld->SetReplicationMgr(WeakPtr<ReplicationMgr>(replication));
    mLevel->mRecords.PushBack(Record(Marker::GetTypeDesc(), "Value=3\n", "/", 50));
    mWorld->HandleCreateMessage(MessageOf(Request()));
    LoadInSlices();
    EXPECT_TRUE(Markers().empty()) << "replicated objects wait for the server, not in the region";
    SmartPtr<Marker> probe = NewObject<Marker>(Marker::GetTypeDesc());
    probe->SetScope(GetRootScope());
    probe->SetInstanceId(50);
    SmartPtr<Object> pending = replication->TakePendingObject(ReplicationMgr::MakeObjectKey(*probe));
    ASSERT_TRUE(pending);
    EXPECT_EQ(static_cast<Marker*>(pending.Get())->mValue, 3);
}

TEST_F(LevelLoadingTest, SpotCreateLevelsLoadsBeforeReturning) {
    Setting* spot = FindSetting("Engine", "SpotCreateLevels");
    ASSERT_NE(spot, nullptr);
    static_cast<BoolSetting*>(spot)->Set(true);
    AddMarkers(5);
    mWorld->HandleCreateMessage(MessageOf(Request()));
    static_cast<BoolSetting*>(spot)->Set(false);
    EXPECT_FALSE(mWorld->IsLoading());
    EXPECT_EQ(Markers().size(), 5u);
}

// A load over frames starts and ends on a fresh do-nothing visualisation (a
// debug view left from the previous level never draws the new one); a level
// created inside the request call keeps the one it had.
TEST_F(LevelLoadingTest, LoadStartAndEndInstallFreshNullVisualisations) {
    AddMarkers(5);
    SmartPtr<EngineVisualization> before = NewObject<BoxVisualizationForLoads>(BoxVisualizationForLoads::GetTypeDesc());
    mWorld->SetVisualization(before);
    mWorld->HandleCreateMessage(MessageOf(Request()));
    ASSERT_TRUE(mWorld->IsLoading());
    const SmartPtr<Object> atStart = mWorld->GetVisualization()->GetSelf().Lock();
    EXPECT_NE(atStart.Get(), before.Get());
    EXPECT_NE(ObjectCast<NullVisualization>(atStart.Get()), nullptr);
    LoadInSlices();
    ASSERT_FALSE(mWorld->IsLoading());
    EXPECT_NE(mWorld->GetVisualization(), atStart.Get());
    EXPECT_NE(ObjectCast<NullVisualization>(mWorld->GetVisualization()), nullptr);

    Setting* spot = FindSetting("Engine", "SpotCreateLevels");
    ASSERT_NE(spot, nullptr);
    static_cast<BoolSetting*>(spot)->Set(true);
    mWorld->SetVisualization(before);
    mWorld->HandleCreateMessage(MessageOf(Request()));
    static_cast<BoolSetting*>(spot)->Set(false);
    EXPECT_FALSE(mWorld->IsLoading());
    EXPECT_EQ(mWorld->GetVisualization(), before.Get());
}

TEST_F(LevelLoadingTest, QueuedMessagesCompleteInOrderAndKindSevenStaysApart) {
    AddMarkers(3);
    SmartPtr<LevelLoadingListener> listener = NewObject<LevelLoadingListener>(nullptr);
    listener->mRegion = mRegion.Get();
    LevelCreateMessage first = MessageOf(Request());
    first.mCallback = SmartCallback0<void>(listener, &LevelLoadingListener::Done);
    LevelCreateMessage second = MessageOf(Request());
    second.mCallback = SmartCallback0<void>(listener, &LevelLoadingListener::Done);
    mWorld->HandleCreateMessage(first);
    mWorld->HandleCreateMessage(MessageOf(Request(7)));
    mWorld->HandleCreateMessage(second);
    LoadInSlices();
    ASSERT_EQ(listener->mCalls, 2);
    EXPECT_EQ(listener->mMarkersAtCall[0], 3) << "the first callback runs before the second message is prepared";
    EXPECT_EQ(listener->mMarkersAtCall[1], 6);
}

TEST_F(LevelLoadingTest, MessageWithoutRequestsCompletesAtOnce) {
    SmartPtr<LevelLoadingListener> listener = NewObject<LevelLoadingListener>(nullptr);
    LevelCreateMessage empty;
    empty.mCallback = SmartCallback0<void>(listener, &LevelLoadingListener::Done);
    AddMarkers(2);
    mWorld->HandleCreateMessage(empty);
    mWorld->HandleCreateMessage(MessageOf(Request()));
    LoadInSlices();
    EXPECT_EQ(listener->mCalls, 1);
    EXPECT_EQ(Markers().size(), 2u) << "the message behind the empty one still loads";
    EXPECT_FALSE(mWorld->IsLoading());
}

TEST_F(LevelLoadingTest, SavedContentReplacesLevelInstancesInTheSecondPass) {
    ObjectType* marker = Marker::GetTypeDesc();
    mLevel->mRecords.PushBack(Record(marker, "Value=1\n", "/", 5));   // in the content: skipped
    mLevel->mRecords.PushBack(Record(marker, "Value=1\n", "/", 6));   // removed: never exists
    mLevel->mRecords.PushBack(Record(marker, "Value=1\n", "/", 7));   // plain level object
    mContent.savedObjects.PushBack(Record(marker, "Value=42\n", "/", 5));
    mContent.deletedObjects.PushBack(ScopedName(Symbol("/"), marker->GetName(), 6));
    PlacedObjectRecord placed;
    placed.type = Entity::GetTypeDesc();
    placed.position = Vector(1, 2, 3, 0);
    placed.scope = Symbol("/");
    placed.instanceNumber = 9;
    mContent.movedObjects.PushBack(placed);

    mWorld->HandleCreateMessage(MessageOf(Request()));
    LoadInSlices();

    std::vector<int32> seen;
    for (Marker* m : Markers()) {
        seen.push_back(m->GetInstanceId());
        if (m->GetInstanceId() == 5) {
            EXPECT_EQ(m->mValue, 42) << "the content's object, not the level's";
        }
    }
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<int32>{5, 7}));
    ASSERT_EQ(mRegion->GetEntityCount(), 1u);
    WeakPtr<Object> minimal;
    mRegion->GetEntity(minimal, 0);
    Entity* entity = ObjectCast<Entity>(minimal.Get());
    ASSERT_NE(entity, nullptr);
    EXPECT_EQ(entity->mSaveFlags, Entity::SF_MINIMAL_SAVE);
    EXPECT_EQ(entity->GetInstanceId(), 9);
    EXPECT_FLOAT_EQ(entity->GetPosition().y, 2.0f);
    EXPECT_TRUE(mRegion->WasLastLoadMerged());
}

TEST_F(LevelLoadingTest, BrokenTypeIsReportedAndTheRestLoads) {
    AddMarkers(1);
    mLevel->mRecords.PushBack(Record(Broken::GetTypeDesc(), "", "/Rooms/"));
    AddMarkers(1);
    mWorld->HandleCreateMessage(MessageOf(Request()));
    LoadInSlices();
    EXPECT_EQ(Markers().size(), 2u);
    ASSERT_EQ(gMessages.size(), 1u);
    EXPECT_EQ(gMessages[0].caption, "Loading Level");
    EXPECT_EQ(gMessages[0].text,
              std::string("This level contains a broken or unknown type called ") + Broken::GetTypeDesc()->GetPath().CStr() +
                  " within /Rooms/.\n");

    SetSilentSwitch(true);
    mWorld->HandleCreateMessage(MessageOf(Request()));
    LoadInSlices();
    EXPECT_EQ(gMessages.size(), 1u) << "no box in a silent run";
}

TEST_F(LevelLoadingTest, KindZeroCreatesNothingAndStillEndsTheLoad) {
    AddMarkers(2);
    mWorld->HandleCreateMessage(MessageOf(Request(0)));
    LoadInSlices();
    EXPECT_TRUE(Markers().empty());
    EXPECT_EQ(mRegion->GetCurrentLevel().GetType(), TestLevel::GetTypeDesc()) << "the region was told the level loaded";
    EXPECT_FLOAT_EQ(mWorld->GetLoadingProgress(), 1.0f);
}

// ---- layers and prefabs -----------------------------------------------------------------

class OverridePasses : public LevelLoadingTest {
protected:
    SmartPtr<Object> MakeMarker(const char* scope, int32 instance) {
        SmartPtr<Object> o = NewObject<Marker>(Marker::GetTypeDesc());
        o->SetScope(Symbol(scope));
        o->SetInstanceId(instance);
        return o;
    }
};

TEST_F(OverridePasses, PassedDeadlineLetsAPrefabFinishOneObjectAndALayerNone) {
    SmartPtr<Prefab> prefab = NewObject<Prefab>(Prefab::GetTypeDesc());
    prefab->SetScope(GetRootScope());
    prefab->SetInstanceId(3);
    SmartPtr<Layer> layer = NewObject<Layer>(Layer::GetTypeDesc());
    layer->SetInstanceId(1);
    Array<SmartPtr<Object>> objects;
    objects.PushBack(MakeMarker("/Prefab3/", 0));
    objects.PushBack(MakeMarker("/Prefab3/", 1));
    const String prefabPrefix = prefab->GetPrefix();
    ASSERT_STREQ(prefabPrefix.CStr(), "/Prefab3/");
    ObjectOverride o;
    o.mName = objects[0]->GetFullName();
    o.mProperties = String("Value=7\n");
    prefab->mOverrides.PushBack(o);

    const Deadline passed = Deadline::AtTicks(GetTimerCounter() - 1);
    uint32 progress = 0;
    EXPECT_FALSE(prefab->ApplyOverrides(passed, objects, progress, false));
    EXPECT_EQ(progress, 1u);
    EXPECT_EQ(static_cast<Marker*>(objects[0].Get())->mValue, 7);

    uint32 layerProgress = 0;
    EXPECT_FALSE(layer->ApplyOverrides(false, passed, objects, layerProgress));
    EXPECT_EQ(layerProgress, 0u);
}

TEST_F(OverridePasses, MembershipFollowsTheScopeText) {
    SmartPtr<Layer> layer = NewObject<Layer>(Layer::GetTypeDesc());
    layer->SetInstanceId(12);
    EXPECT_TRUE(layer->Owns(*MakeMarker("/Layer12/", 0)));
    EXPECT_FALSE(layer->Owns(*MakeMarker("/Layer1/", 0)));
    EXPECT_FALSE(layer->Owns(*MakeMarker("/Layer120/", 0)));
    SmartPtr<Prefab> prefab = NewObject<Prefab>(Prefab::GetTypeDesc());
    prefab->SetScope(GetRootScope());
    prefab->SetInstanceId(3);
    EXPECT_TRUE(prefab->Owns(*MakeMarker("/Prefab3/Rooms/", 0)));
    EXPECT_FALSE(prefab->Owns(*MakeMarker("/Prefab30/", 0)));
}

TEST_F(OverridePasses, OnlyTheFirstOverrideOfANameApplies) {
    SmartPtr<Object> target = MakeMarker("/Layer2/", 4);
    Array<ObjectOverride> overrides;
    for (const char* text : {"Value=1\n", "Value=2\n"}) {
        ObjectOverride o;
        o.mName = target->GetFullName();
        o.mProperties = String(text);
        overrides.PushBack(o);
    }
    EXPECT_TRUE(ApplyObjectOverride(overrides, *target));
    EXPECT_EQ(static_cast<Marker*>(target.Get())->mValue, 1);
}

// A loaded level's prefab and root layer hand their overrides to the objects
// under their scopes; a look-alike scope and a name no override gives are
// left as the records made them, and a layer placed under another scope
// (which would own the same objects) runs no pass.
TEST_F(OverridePasses, LoadedLevelAppliesPrefabAndRootLayerOverrides) {
    auto overrides = [](const char* name, int32 value) {
        return std::string("Overrides={\n{Name=\"") + name + "\"\nProperties=\"Value=" + std::to_string(value) +
               "\"\n}\n}\n";
    };
    struct Placed {
        const char* scope;
        int32 instance;
        int32 expected;
    } const markers[] = {
        {"/Prefab3/", 1, 7},          // the prefab's override
        {"/Prefab30/", 1, 1},         // a scope that only starts alike
        {"/Layer2/", 4, 8},           // the root layer's override, not the inner one's
        {"/", 9, 1},                  // named by no override
    };
    for (const Placed& m : markers)
        mLevel->mRecords.PushBack(Record(Marker::GetTypeDesc(), "Value=1\n", m.scope, m.instance));
    const std::string prefab = overrides("/Prefab3/Marker1", 7);
    const std::string layer = overrides("/Layer2/Marker4", 8);
    const std::string inner = overrides("/Layer2/Marker4", 9);
    mLevel->mRecords.PushBack(Record(Prefab::GetTypeDesc(), prefab.c_str(), "/", 3));
    mLevel->mRecords.PushBack(Record(Layer::GetTypeDesc(), layer.c_str(), "/", 2));
    mLevel->mRecords.PushBack(Record(Layer::GetTypeDesc(), inner.c_str(), "/Inner/", 2));

    mWorld->HandleCreateMessage(MessageOf(Request()));
    LoadInSlices();
    ASSERT_FALSE(mWorld->IsLoading());
    std::map<std::string, int32> values;
    for (Marker* marker : Markers()) values[marker->GetFullName().CStr()] = marker->mValue;
    for (const Placed& m : markers) {
        const std::string name = std::string(m.scope) + "Marker" + std::to_string(m.instance);
        ASSERT_EQ(values.count(name), 1u) << name;
        EXPECT_EQ(values[name], m.expected) << name;
    }
}

TEST_F(OverridePasses, FailedPrefabReloadShowsItsBox) {
    SmartPtr<Object> made = mRegion->CreateEntityHandle(EntityCreateArgs(Prefab::GetTypeDesc()));
    Prefab* prefab = ObjectCast<Prefab>(made.Get());
    ASSERT_NE(prefab, nullptr);
    prefab->SetLevel(Marker::GetTypeDesc());  // no level behind it
    prefab->SetReloadState(3);
    prefab->UpdateMaster(0.0f);
    EXPECT_EQ(prefab->GetReloadState(), 0);
    ASSERT_EQ(gMessages.size(), 1u);
    EXPECT_EQ(gMessages[0].kind, int32(MSGBOX_ERROR));
    EXPECT_EQ(gMessages[0].caption, prefab->GetFullName().CStr());
    EXPECT_EQ(gMessages[0].text, std::string(Marker::GetTypeDesc()->GetPath().CStr()) + " did not load correctly.");
}

// ---- level information ------------------------------------------------------------------

class StartCounter : public Object {
public:
    void Started() {
        ++mCalls;
        if (mInfo) mInfo->AddLevelStartedListener(SmartCallback0<void>(GetSelf(), &StartCounter::Started));
    }
    int mCalls = 0;
    LevelInfo* mInfo = nullptr;
};

TEST_F(LevelLoadingTest, StartLevelRunsListenersOnceFromADetachedCopy) {
    SmartPtr<LevelInfo> info = NewObject<LevelInfo>(LevelInfo::GetTypeDesc());
    SmartPtr<StartCounter> counter = NewObject<StartCounter>(nullptr);
    SmartPtr<StartCounter> removed = NewObject<StartCounter>(nullptr);
    counter->mInfo = info.Get();  // adds itself again while the listeners run
    info->AddLevelStartedListener(SmartCallback0<void>(counter, &StartCounter::Started));
    info->AddLevelStartedListener(SmartCallback0<void>(removed, &StartCounter::Started));
    info->RemoveLevelStartedListener(SmartCallback0<void>(removed, &StartCounter::Started));

    info->StartLevel();
    EXPECT_EQ(counter->mCalls, 0) << "not started before it is pending";
    info->SetStartPending(true);
    info->StartLevel();
    EXPECT_EQ(counter->mCalls, 1);
    EXPECT_EQ(removed->mCalls, 0);
    EXPECT_FALSE(info->IsStartPending());
    info->SetStartPending(true);
    info->StartLevel();
    EXPECT_EQ(counter->mCalls, 2) << "the listener added during the first start waits for the next one";
}

TEST_F(LevelLoadingTest, ReferenceToALaterObjectResolvesInThePass) {
    mLevel->mRecords.PushBack(Record(Marker::GetTypeDesc(), "Target=/Marker82\n", "/", 81));
    mLevel->mRecords.PushBack(Record(Marker::GetTypeDesc(), "Value=2\n", "/", 82));
    mWorld->HandleCreateMessage(MessageOf(Request()));
    LoadInSlices();
    Marker* first = nullptr;
    Marker* second = nullptr;
    for (Marker* m : Markers()) (m->GetInstanceId() == 81 ? first : second) = m;
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->mTarget.mHandle.Get(), second);
    EXPECT_EQ(first->mNamedRefCount, 0u);
}

TEST_F(LevelLoadingTest, ReferenceToAnObjectAddedLaterResolvesAtTheEndOfThatFrame) {
    mLevel->mRecords.PushBack(Record(Marker::GetTypeDesc(), "Target=/Marker90\n", "/", 81));
    mWorld->HandleCreateMessage(MessageOf(Request()));
    LoadInSlices();
    ASSERT_EQ(Markers().size(), 1u);
    Marker* waiting = Markers()[0];
    EXPECT_EQ(waiting->mNamedRefCount, 1u) << "the level does not hold its target";

    SmartPtr<Object> target;
    ObjectTypeRegistry::Get().CreateInstance(target, Marker::GetTypeDesc());
    target->SetScope(Symbol("/"));
    target->SetInstanceId(90);
    mRegion->RegisterObject(target);
    EXPECT_EQ(waiting->mTarget.mHandle.Get(), nullptr) << "not before the frame ends";
    mRegion->UpdateServerFrame(0.05f);
    EXPECT_EQ(waiting->mTarget.mHandle.Get(), target.Get());
    EXPECT_EQ(waiting->mNamedRefCount, 0u);
    EXPECT_EQ(mRegion->GetPendingReferenceCount(), 0u);
}

TEST_F(LevelLoadingTest, LevelStartFiresThroughTheLevelsConnections) {
    mLevel->mRecords.PushBack(Record(LevelInfo::GetTypeDesc(), "", "/"));
    mLevel->mRecords.PushBack(Record(Marker::GetTypeDesc(), "", "/", 3));
    mWorld->HandleCreateMessage(MessageOf(Request()));
    LoadInSlices();
    LevelInfo* info = ObjectCast<LevelInfo>(mRegion->GetLevelInfo());
    ASSERT_NE(info, nullptr);

    SmartPtr<PortsDb> db = NewObject<PortsDb>(PortsDb::GetTypeDesc());
    db->SetState(kResourceLoaded);
    LevelConnection connection;
    connection.mOutObject.mScope = GetRootScope();
    connection.mOutObject.mName = LevelInfo::GetTypeDesc()->GetName();
    connection.mOutObject.mIndex = info->GetInstanceId();
    connection.mOutName = Symbol("OnLevelStarted");
    connection.mInObject.mScope = GetRootScope();
    connection.mInObject.mName = Marker::GetTypeDesc()->GetName();
    connection.mInObject.mIndex = 3;
    connection.mInName = Symbol("Open");
    db->mConnections.PushBack(connection);
    info->mPortsDbFile = WeakPtr<Object>(db);
    mRegion->LinkLevelInfos();
    EXPECT_TRUE(db->mConnections[0].mLinked);

    info->SetStartPending(true);
    info->StartLevel();
    ASSERT_EQ(Markers().size(), 1u);
    EXPECT_EQ(Markers()[0]->mOpened, 1);
}

TEST_F(LevelLoadingTest, KindSevenDestroysRemovedNamesAndRereadsText) {
    mLevel->mRecords.PushBack(Record(Marker::GetTypeDesc(), "Value=1\n", "/", 11));
    mLevel->mRecords.PushBack(Record(Marker::GetTypeDesc(), "Value=1\n", "/", 12));
    mWorld->HandleCreateMessage(MessageOf(Request()));
    LoadInSlices();
    LevelSaveState update;
    update.deletedObjects.PushBack(ScopedName(GetRootScope(), Marker::GetTypeDesc()->GetName(), 11));
    update.savedObjects.PushBack(Record(Marker::GetTypeDesc(), "Value=9\n", "/", 12));
    LevelCreateRequest request = Request(7);
    request.mContent = &update;
    mWorld->HandleCreateMessage(MessageOf(request));
    LoadInSlices();
    mRegion->FlushDestroyedObjects();
    ASSERT_EQ(Markers().size(), 1u);
    EXPECT_EQ(Markers()[0]->GetInstanceId(), 12);
    EXPECT_EQ(Markers()[0]->mValue, 9);
}

TEST_F(LevelLoadingTest, KindSixCreatesOnlyWhatTheWorldLacks) {
    mLevel->mRecords.PushBack(Record(Marker::GetTypeDesc(), "Value=1\n", "/", 21));
    mWorld->HandleCreateMessage(MessageOf(Request()));
    LoadInSlices();
    mLevel->mRecords.PushBack(Record(Marker::GetTypeDesc(), "Value=1\n", "/", 22));
    mLevel->mRecords.PushBack(Record(Marker::GetTypeDesc(), "Value=1\n", "/", 23));
    mContent.deletedObjects.PushBack(ScopedName(GetRootScope(), Marker::GetTypeDesc()->GetName(), 23));
    mWorld->HandleCreateMessage(MessageOf(Request(6)));
    LoadInSlices();
    std::vector<int32> seen;
    for (Marker* m : Markers()) seen.push_back(m->GetInstanceId());
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<int32>{21, 22}));
}

TEST_F(LevelLoadingTest, EndingTheWorldMidPassReleasesTheLoadingLock) {
    AddMarkers(10);
    mWorld->HandleCreateMessage(MessageOf(Request()));
    FakeTimerClock clock;
    gClock = &clock;
    mWorld->AdvanceLoading(GetTimerCounter() + 3 * kUnitTicks, false);
    gClock = nullptr;
    ASSERT_TRUE(mWorld->IsLoading());
    EXPECT_EQ(LevelLoadingLock::GetHeldCount(), 1) << "held across calls while objects are created";
    mWorld->Clear();
    mWorld.Reset();
    EXPECT_EQ(LevelLoadingLock::GetHeldCount(), 0);
}

TEST_F(LevelLoadingTest, RegistrationRefusesASecondRootLevelInfoAndToolOnlyClasses) {
    mLevel->mRecords.PushBack(Record(LevelInfo::GetTypeDesc(), "", "/", 1));
    mLevel->mRecords.PushBack(Record(LevelInfo::GetTypeDesc(), "", "/", 2));
    mLevel->mRecords.PushBack(Record(ToolOnly::GetTypeDesc(), "", "/"));
    mWorld->HandleCreateMessage(MessageOf(Request()));
    LoadInSlices();
    ASSERT_NE(mRegion->GetLevelInfo(), nullptr);
    EXPECT_EQ(mRegion->GetLevelInfo()->GetInstanceId(), 1);
    int infos = 0;
    int tools = 0;
    for (const SmartPtr<Object>& o : mRegion->GetObjectRange()) {
        infos += ObjectCast<LevelInfo>(o.Get()) != nullptr;
        tools += ObjectCast<ToolOnly>(o.Get()) != nullptr;
    }
    EXPECT_EQ(infos, 1);
    EXPECT_EQ(tools, 0) << "a stripped run leaves the class out";
}

TEST_F(LevelLoadingTest, OneCallLoadPlacesContentUnderItsPrefixAndTransform) {
    mLevel->mRecords.PushBack(Record(Entity::GetTypeDesc(), "Position={1,0,0}\n", "/"));
    mLevel->mRecords.PushBack(Record(Marker::GetTypeDesc(), "", "/"));
    Matrix44 transform;
    transform.row[3] = Vector(10, 0, 5, 1);
    Array<SmartPtr<Object>> made;
    ASSERT_TRUE(mRegion->LoadResourceObjects(Request().mResource, made, String("/Prefab4"), transform));
    ASSERT_EQ(made.Size(), 2u);
    for (const SmartPtr<Object>& o : made) EXPECT_STREQ(o->GetScope().c_str(), "/Prefab4/");
    Entity* entity = ObjectCast<Entity>(made[0].Get());
    ASSERT_NE(entity, nullptr);
    EXPECT_FLOAT_EQ(entity->GetPosition().x, 11.0f);
    EXPECT_FLOAT_EQ(entity->GetPosition().z, 5.0f);

    mLevel->SetState(kResourceUnloaded);
    Array<SmartPtr<Object>> none;
    EXPECT_FALSE(mRegion->LoadResourceObjects(Request().mResource, none, String(), Matrix44()));
    EXPECT_TRUE(none.IsEmpty());
}

TEST_F(OverridePasses, ClientPrefabReloadLeavesServerObjectsAndWaitsForThem) {
    MakeWorld(1);
    SetSharedWorld(true);  // objects of a shared world's client side take role 2
    SmartPtr<Object> made = mRegion->CreateEntityHandle(EntityCreateArgs(Prefab::GetTypeDesc()));
    Prefab* prefab = ObjectCast<Prefab>(made.Get());
    ASSERT_NE(prefab, nullptr);
    prefab->SetLevel(Marker::GetTypeDesc());
    ObjectCreateArgs args(Marker::GetTypeDesc());
    args.mScope = Symbol(prefab->GetPrefix());
    SmartPtr<Object> content = mRegion->CreateObjectHandle(args);
    ASSERT_TRUE(content);
    ASSERT_EQ(content->mRole, 2);

    prefab->SetReloadState(1);
    EXPECT_TRUE(prefab->WantsReplicaUpdate()) << "a reloading prefab stays on the update lists";
    prefab->UpdateReplica(0.0f);
    prefab->UpdateReplica(0.0f);
    mRegion->FlushDestroyedObjects();
    EXPECT_TRUE(content) << "the server's objects go by replication";
    EXPECT_EQ(prefab->GetReloadState(), 2);

    mRegion->DestroyObject(content);
    mRegion->FlushDestroyedObjects();
    prefab->UpdateReplica(0.0f);
    EXPECT_EQ(prefab->GetReloadState(), 3);
    SetSharedWorld(false);
}

// A one-call load of a level's objects gives every object the side's own
// role, whatever its type's replication: a server's own copy (requested
// kind 3, role 5) or a client's (kind 4, role 6 or 2 in a shared world).
// Nothing goes to the replication manager, nothing is dropped for its kind.
TEST_F(LevelLoadingTest, OneCallLoadGivesEveryObjectTheSidesOwnRole) {
    mLevel->mRecords.PushBack(Record(Relayed::GetTypeDesc(), "", "/", 1));
    mLevel->mRecords.PushBack(Record(Odometer::GetTypeDesc(), "", "/", 2));
    mLevel->mRecords.PushBack(Record(Marker::GetTypeDesc(), "", "/", 3));
    struct Case {
        int32 side;
        bool shared;
        int32 kind;
        int32 role;
    };
    for (const Case& c : {Case{2, false, 3, 5}, Case{1, false, 4, 6}, Case{1, true, 4, 2}}) {
        SetSharedWorld(c.shared);
        MakeWorld(c.side);
        Array<SmartPtr<Object>> made;
        ASSERT_TRUE(mRegion->LoadResourceObjects(Request().mResource, made, String(), Matrix44()));
        ASSERT_EQ(made.Size(), 3u) << "side " << c.side;
        for (const SmartPtr<Object>& o : made) {
            ASSERT_TRUE(o);
            EXPECT_EQ(o->mRequestedKind, c.kind) << o->GetType()->GetName().c_str() << " on side " << c.side;
            EXPECT_EQ(o->mRole, c.role) << o->GetType()->GetName().c_str() << " on side " << c.side;
        }
        EXPECT_EQ(mRegion->GetObjectCount(), 3u);
    }
    SetSharedWorld(false);
}

// The compiled form of an object whose property text is given.
CompiledObject Compiled(ObjectType* type, const char* text) {
    CompiledObject entry;
    entry.type = type;
    SmartPtr<Object> object;
    ObjectTypeRegistry::Get().CreateInstance(object, type);
    if (!object) return entry;
    ObjectTypeRegistry::Get().ParsePropertyText(type, String(text), object.Get(), 0);
    ByteArrayWriter writer;
    writer.mIndexedTypes = 1;
    writer.Begin(entry.properties);
    SerializeObject(object.Get(), writer, true);
    writer.End();
    return entry;
}

// A level's prepared list comes in whole: entities moved by the transform,
// hit proxies scaled, objects naming others by index linked to the list's
// objects (null where an entry yielded nothing), the side's own role; the
// objects die with their owner unless no creator is recorded.
TEST_F(LevelLoadingTest, PreparedListComesInWholeAndDiesWithItsOwnerUnlessTold) {
    mLevel->mCompiled.PushBack(Compiled(Entity::GetTypeDesc(), "Position={1,0,0}\n"));
    mLevel->mCompiled.PushBack(CompiledObject{});  // yields nothing
    mLevel->mCompiled.PushBack(Compiled(HitProxy::GetTypeDesc(), ""));
    mLevel->mCompiled.PushBack(Compiled(IndexLinked::GetTypeDesc(), ""));
    Matrix44 transform;
    transform.row[3] = Vector(10, 0, 5, 1);
    for (bool noCreator : {false, true}) {
        SmartPtr<Object> owner = mRegion->CreateEntityHandle(EntityCreateArgs(Entity::GetTypeDesc()));
        ASSERT_TRUE(owner);
        Array<SmartPtr<Object>> made;
        ASSERT_TRUE(mRegion->InstantiatePrefab(owner, Request().mResource, made, transform, noCreator, 2.0f));
        ASSERT_EQ(made.Size(), 3u);
        Entity* entity = ObjectCast<Entity>(made[0].Get());
        ASSERT_NE(entity, nullptr);
        EXPECT_FLOAT_EQ(entity->GetPosition().x, 11.0f);
        EXPECT_FLOAT_EQ(entity->GetPosition().z, 5.0f);
        EXPECT_FLOAT_EQ(ObjectCast<HitProxy>(made[1].Get())->mScale, 2.0f);
        IndexLinked* linked = ObjectCast<IndexLinked>(made[2].Get());
        ASSERT_NE(linked, nullptr);
        EXPECT_EQ(linked->mSeen, (std::vector<Object*>{made[0].Get(), nullptr, made[1].Get(), made[2].Get()}));
        for (const SmartPtr<Object>& o : made) EXPECT_EQ(o->mRole, 5) << "a server's own copy";

        mRegion->DestroyObject(owner);
        mRegion->FlushDestroyedObjects();
        for (const SmartPtr<Object>& o : made)
            EXPECT_EQ(bool(o), noCreator) << (noCreator ? "kept without a creator" : "gone with the owner");
    }
    mLevel->SetState(kResourceUnloaded);
    Array<SmartPtr<Object>> none;
    EXPECT_FALSE(mRegion->InstantiatePrefab(SmartPtr<Object>(), Request().mResource, none, Matrix44(), true, 1.0f));
    EXPECT_TRUE(none.IsEmpty());
}

// The one-call load of a whole level: plain, then over a saved content whose
// objects replace all but the autonomous records, whose removed names never
// appear, and whose state is read with the restore option.
TEST_F(LevelLoadingTest, WholeLevelLoadsInOneCallAloneOrUnderASavedContent) {
    mLevel->mRecords.PushBack(Record(Odometer::GetTypeDesc(), "Laps=1\nElapsed=4\n", "/", 0));
    mLevel->mRecords.PushBack(Record(Odometer::GetTypeDesc(), "Laps=2\n", "/", 1));
    mLevel->mRecords.PushBack(Record(Marker::GetTypeDesc(), "Value=3\n", "/", 0));
    auto odometers = [this] {
        std::vector<Odometer*> out;
        for (const SmartPtr<Object>& o : mRegion->GetObjectRange())
            if (Odometer* w = ObjectCast<Odometer>(o.Get())) out.push_back(w);
        return out;
    };

    ASSERT_TRUE(mRegion->LoadLevel(Request().mResource));
    ASSERT_EQ(odometers().size(), 2u);
    for (Odometer* w : odometers()) EXPECT_EQ(w->mElapsed, 0) << "a level's own text is no saved state";
    ASSERT_EQ(Markers().size(), 1u);
    EXPECT_EQ(Markers()[0]->mInstanceTracker.GetOwner(), nullptr);
    EXPECT_EQ(mRegion->GetCurrentLevel().GetType(), TestLevel::GetTypeDesc());
    EXPECT_FALSE(mRegion->WasContentRestored());

    MakeWorld(2);
    mContent.savedObjects.PushBack(Record(Odometer::GetTypeDesc(), "Laps=7\nElapsed=9\n", "/", 5));
    mContent.savedObjects.PushBack(Record(Marker::GetTypeDesc(), "Value=8\n", "/", 4));
    mContent.deletedObjects.PushBack(ScopedName(Symbol("/"), Odometer::GetTypeDesc()->GetName(), 1));
    ASSERT_TRUE(mRegion->LoadLevel(Request().mResource, &mContent));
    EXPECT_TRUE(mRegion->WasContentRestored());
    std::map<int32, Odometer*> byNumber;
    for (Odometer* w : odometers()) byNumber[w->GetInstanceId()] = w;
    ASSERT_EQ(byNumber.size(), 2u) << "the level's autonomous record and the saved one; the removed one never";
    ASSERT_TRUE(byNumber.count(0) && byNumber.count(5));
    EXPECT_EQ(byNumber[5]->mLaps, 7);
    EXPECT_EQ(byNumber[5]->mElapsed, 9) << "saved state is read with the restore option";
    const std::vector<Marker*> markers = Markers();
    ASSERT_EQ(markers.size(), 1u) << "the saved marker replaces the level's";
    EXPECT_EQ(markers[0]->mValue, 8);
    EXPECT_EQ(markers[0]->mInstanceTracker.GetOwner(), &markers[0]->mDirty)
        << "merged replicated objects report their changes";

    mLevel->SetState(kResourceUnloaded);
    EXPECT_FALSE(mRegion->LoadLevel(Request().mResource));
}

// Takes what a level info hands over to the spatial database.
class ProbeSink : public ConnectivityMgr {
public:
    void SetLightProbeData(const TypeRes& data) override {
        ++mCalls;
        mData = data.GetType();
    }
    int mCalls = 0;
    ObjectType* mData = nullptr;
};

TEST_F(LevelLoadingTest, LevelInfoHandsItsLightProbesToTheSpatialDatabase) {
    SmartPtr<ProbeSink> sink = NewObject<ProbeSink>(ConnectivityMgr::GetTypeDesc());
    mWorld->SetConnectivityMgr(sink);
    for (bool withProbes : {false, true}) {
        SmartPtr<Object> made;
        ObjectTypeRegistry::Get().CreateInstance(made, LevelInfo::GetTypeDesc());
        LevelInfo* info = ObjectCast<LevelInfo>(made.Get());
        ASSERT_NE(info, nullptr);
        info->SetScope(Symbol(withProbes ? "/Other/" : "/Plain/"));
        if (withProbes) info->mLightProbeData.Bind(mLevel.GetNode(), TestLevel::GetTypeDesc());
        mRegion->RegisterObject(made);
        EXPECT_EQ(sink->mCalls, withProbes ? 1 : 0);
    }
    EXPECT_EQ(sink->mData, TestLevel::GetTypeDesc());
}

// A control zone finds its no-fly areas among the world's triggers: each
// trigger holding the point lifts it to its top, later ones seeing the
// lifted point; other volumes never count.
TEST_F(LevelLoadingTest, ControlZoneLiftsPointsOverItsNoFlyTriggers) {
    auto place = [this](ObjectType* type, float height) {
        SmartPtr<Object> made = mRegion->CreateEntityHandle(EntityCreateArgs(type));
        VolumeEntity* volume = ObjectCast<VolumeEntity>(made.Get());
        if (volume) {
            volume->SetDimensions(Vector(4, height, 4, 0));
            volume->ResetBounds();
        }
        return made;
    };
    SmartPtr<Object> low = place(Trigger::GetTypeDesc(), 2.0f);     // top at 1
    SmartPtr<Object> high = place(Trigger::GetTypeDesc(), 6.0f);    // top at 3
    SmartPtr<Object> plain = place(VolumeEntity::GetTypeDesc(), 20.0f);
    ASSERT_TRUE(low && high && plain);
    SmartPtr<Object> made = mRegion->CreateEntityHandle(EntityCreateArgs(ControlZone::GetTypeDesc()));
    ControlZone* zone = ObjectCast<ControlZone>(made.Get());
    ASSERT_NE(zone, nullptr);

    Vector point(0, 0, 0);
    zone->LiftOverNoFlyTriggers(point);
    EXPECT_FLOAT_EQ(point.y, 0.0f) << "no no-fly type set";
    zone->mNoFlyZoneType.SetUnresolved(Trigger::GetTypeDesc());
    zone->LiftOverNoFlyTriggers(point);
    EXPECT_FLOAT_EQ(point.y, 3.0f);
    Vector outside(10, 0, 0);
    zone->LiftOverNoFlyTriggers(outside);
    EXPECT_FLOAT_EQ(outside.y, 0.0f);
}

}  // namespace
