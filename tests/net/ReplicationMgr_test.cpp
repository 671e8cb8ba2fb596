#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Base/Log.h"
#include "Base/Timer.h"
#include "net/ReplicationMessages.h"
#include "net/ReplicationMgr.h"
#include "net/RpcRegistry.h"
#include "support/MemoryNetDriver.h"
#include "support/ReplicationTestSupport.h"
#include "types/ObjectTypeRegistry.h"
#include "types/ReplicatedVar.h"
#include "types/TypeDecl.h"
#include "types/TypeList.h"

namespace repltest {

// Members, in mask order: instance (0) and scope (1) from Object, then
// kind (2, essential), health (3) and link (4).
class Crate : public Object {
    NS_DECLARE_CLASS(Crate, Object)
public:
    void Replicate(Archive& archive) override {
        Object::Replicate(archive);
        ++sReplicateRuns;
        archive.SetReplicationLevel(4);
        archive.SetChangeTracker(&mKind.mTracker);
        archive.SerializeInt32(mKind.mValue);
        archive.SetReplicationLevel(0);
        archive.SetChangeTracker(&mHealth.mTracker);
        archive.SerializeInt32(mHealth.mValue);
        archive.SetChangeTracker(&mLinkTracker);
        archive.SerializeWeakPtr(mLink, Crate::GetTypeDesc());
        archive.SetReplicationLevel(2);
    }
    float ScaleReplicationPriority(float, const Object*) const override { return 1.0f; }
    void SetLink(const SmartPtr<Object>& other) {
        mLink = other;
        mLinkTracker.MarkChanged();
    }
    void Hit(int32 amount) { mCalls.push_back(amount); }
    void Flash(int32 times) { mCalls.push_back(1000 + times); }
    void Poke() { mCalls.push_back(-1); }

    TrackedInt32 mKind;
    TrackedInt32 mHealth;
    WeakPtr<Object> mLink;
    ChangeTracker mLinkTracker;
    int32 mOwner = -1;  // the connection of the player who owns it
    std::vector<int32> mCalls;
    static inline int sReplicateRuns = 0;
};

// Never created on a client.
class Vault : public Crate {
    NS_DECLARE_CLASS(Vault, Crate)
};

// Replicates, but is not a Crate.
class Lamp : public Object {
    NS_DECLARE_CLASS(Lamp, Object)
};

}  // namespace repltest

NS_IMPLEMENT_CLASS(repltest::Crate, Object, "/NE/Types/Test/")
NS_IMPLEMENT_CLASS(repltest::Vault, repltest::Crate, "/NE/Types/Test/")
NS_IMPLEMENT_CLASS(repltest::Lamp, Object, "/NE/Types/Test/")

namespace repltest {

constexpr float kFrame = 1.0f / 30.0f;

// A serving and a receiving manager over an in-memory driver pair, one
// served connection; time is what the tests pass.
class Replication : public ::testing::Test {
protected:
    Replication() : mServer(mWire, "10.0.0.1:5000"), mClient(mWire, "10.0.0.2:6000") {}

    void SetUp() override {
        TypeList list;
        list.AddType(Object::GetTypeDesc());
        list.AddType(Crate::GetTypeDesc());
        list.AddType(Vault::GetTypeDesc());
        list.AddType(Lamp::GetTypeDesc());
        list.AddType(ReplicationMgr::GetTypeDesc());
        ObjectTypeRegistry& registry = ObjectTypeRegistry::Get();
        registry.RegisterTypes(list);
        list.Release();
        registry.Init();
        Vault::GetTypeDesc()->mReplication = ObjectType::kReplicationServerOnly;
        RpcRegistry& calls = RpcRegistry::Get();
        calls.Register<&Crate::Hit>(RpcDirection::kToMaster);
        calls.Register<&Crate::Flash>(RpcDirection::kToReplica);
        calls.Register<&Crate::Poke>(RpcDirection::kRelayed);
        calls.AssignIds();

        ConnectMemoryPair(mServer, mClient, "10.0.0.1:5000", kFrame, mToServer, mToClient);
        ASSERT_GE(mToClient, 0);

        mServerMgr = NewObject<ReplicationMgr>(ReplicationMgr::GetTypeDesc());
        mServerMgr->mRole = 1;
        mServerMgr->Init(&mServer, true);
        mServerMgr->AddConnection(mToClient);
        mServerMgr->SetOwnerFilter([](const Object& target, int32 connection) {
            const Crate* crate = ObjectCast<Crate>(&target);
            return crate && crate->mOwner == connection;
        });
        mClientMgr = NewObject<ReplicationMgr>(ReplicationMgr::GetTypeDesc());
        mClientMgr->Init(&mClient, true);
        mClientMgr->SetHostConnection(mToServer);
        for (int32 event : {kReplicaAdded, kReplicaRemoved, kReplicaStateReceived, kReplicaCompleted})
            mClientMgr->AddReplicaEventSubscriber(event, [this](const ReplicaEvent& e) {
                mEvents.push_back({e.event, e.object.Get()});
                if (e.event == kReplicaAdded) mWorld.push_back(e.object);
                if (e.event == kReplicaRemoved)
                    mWorld.erase(std::remove_if(mWorld.begin(), mWorld.end(),
                                                [&](const SmartPtr<Object>& o) { return o.Get() == e.object.Get(); }),
                                 mWorld.end());
            });
        mClient.AddHandler([this](const NetEvent& e) { mToClientMessages.emplace_back(e.data, e.data + e.size); },
                           NET_EVENT_MESSAGE, kReplicationChannel);
    }

    void TearDown() override {
        mWorld.clear();
        mServerMgr.Reset();
        mClientMgr.Reset();
        RpcRegistry::Get().Clear();
        ObjectTypeRegistry::Get().Shutdown();
    }

    void Run(int frames = 1, float dt = kFrame) {
        for (int i = 0; i < frames; ++i) {
            mServerMgr->Update(dt);
            mServer.Update(dt);
            mClient.Update(dt);
            mClientMgr->Update(dt);
        }
    }
    // The server's side of a frame only: nothing reaches the client.
    void RunServerOnly(float dt = kFrame) {
        mServerMgr->Update(dt);
        mServer.Update(dt);
    }

    SmartPtr<Crate> Make(ObjectType* type = Crate::GetTypeDesc(), int32 kind = 7, int32 health = 50) {
        SmartPtr<Object> object;
        ObjectTypeRegistry::Get().CreateInstance(object, type);
        SmartPtr<Crate> crate = WeakPtr<Crate>(object.GetNode()).Lock();
        crate->mRole = 1;
        crate->mKind.Set(kind);
        crate->mHealth.Set(health);
        mServerMgr->StartReplicating(object, 0);
        return crate;
    }
    const ConnectionObjectEntry* Entry(const SmartPtr<Crate>& crate) {
        return mServerMgr->FindConnectionEntry(crate.Get(), mToClient);
    }
    Crate* ReplicaOf(const SmartPtr<Crate>& crate) {
        const ConnectionObjectEntry* entry = Entry(crate);
        if (!entry) return nullptr;
        const ReplicaEntry* replica = mClientMgr->FindReplicaById(entry->id);
        return replica ? ObjectCast<Crate>(replica->replica.Get()) : nullptr;
    }
    std::vector<int32> EventsFor(const Object* object) const {
        std::vector<int32> out;
        for (const auto& [event, o] : mEvents)
            if (o == object) out.push_back(event);
        return out;
    }
    // Hands a message to the client manager as if its host sent it.
    void DeliverToClient(const std::vector<uint8>& bytes, int32 connection) {
        NetEvent event{NET_EVENT_MESSAGE, connection, bytes.data(), uint32(bytes.size()), 0, kReplicationChannel};
        mClientMgr->OnMessage(event);
    }
    static std::vector<uint8> Bytes(BitWriter& writer) {
        const auto& buffer = writer.GetBuffer();
        return std::vector<uint8>(buffer.begin(), buffer.end());
    }

    MemoryWire mWire;
    MemoryNetDriver mServer, mClient;
    int32 mToServer = -1, mToClient = -1;
    SmartPtr<ReplicationMgr> mServerMgr, mClientMgr;
    std::vector<std::pair<int32, const Object*>> mEvents;
    std::vector<SmartPtr<Object>> mWorld;
    std::vector<std::vector<uint8>> mToClientMessages;
};

TEST_F(Replication, CreationCarriesEssentialMembersFirstAndTheRestSecond) {
    SmartPtr<Crate> crate = Make();
    Run();
    ASSERT_FALSE(mToClientMessages.empty());
    const std::vector<uint8>* creation = nullptr;
    for (const auto& m : mToClientMessages)
        if (m[0] == kReplicationCreate) creation = &m;
    ASSERT_NE(creation, nullptr);
    TypePathResolver resolver;
    BitReader reader(&resolver);
    reader.SetSource(creation->data(), uint32(creation->size()));
    uint8 kind = 0;
    reader.SerializeUInt8(kind);
    CreationRecord record;
    ASSERT_TRUE(record.Serialize(reader));
    EXPECT_EQ(resolver.mPath, String("/NE/Types/Test/Crate"));
    EXPECT_EQ(record.key, ReplicationMgr::MakeObjectKey(*crate));
    EXPECT_FALSE(record.waitForFullState);
    EXPECT_TRUE(record.firstMask.TestBit(2));   // kind, essential
    EXPECT_FALSE(record.firstMask.TestBit(3));
    EXPECT_TRUE(record.secondMask.TestBit(3));  // health
    EXPECT_FALSE(record.secondMask.TestBit(2));

    Crate* replica = ReplicaOf(crate);
    ASSERT_NE(replica, nullptr);
    EXPECT_EQ(replica->mRole, 2);
    EXPECT_EQ(replica->mKind.Get(), 7);
    EXPECT_EQ(replica->mHealth.Get(), 50);
    EXPECT_EQ(EventsFor(replica), std::vector<int32>{kReplicaAdded});
}

// A level object made twice on the client before its replica came (its
// level refilled) waits once: the creation takes the later copy and nothing
// of that name is left waiting.
TEST_F(Replication, CreationTakesTheLatestWaitingCopyOfANamedObject) {
    SmartPtr<Crate> crate = Make();
    const uint32 key = ReplicationMgr::MakeObjectKey(*crate);
    SmartPtr<Crate> older = NewObject<Crate>(Crate::GetTypeDesc());
    SmartPtr<Crate> newer = NewObject<Crate>(Crate::GetTypeDesc());
    mClientMgr->AddPendingObject(key, SmartPtr<Object>(older));
    mClientMgr->AddPendingObject(key, SmartPtr<Object>(newer));
    Run();
    EXPECT_EQ(ReplicaOf(crate), newer.Get());
    EXPECT_FALSE(mClientMgr->TakePendingObject(key)) << "no copy is left waiting";
}

TEST_F(Replication, UpdatesWaitUntilTheCreationIsDelivered) {
    SmartPtr<Crate> crate = Make();
    RunServerOnly();
    crate->mHealth.Set(60);
    RunServerOnly();
    const ConnectionObjectEntry* entry = Entry(crate);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->state, ReplicaState::kCreating);
    EXPECT_TRUE(entry->pendingMask.TestBit(3));  // kept for later
    EXPECT_TRUE(entry->inFlight.empty());

    Run(4);
    EXPECT_EQ(Entry(crate)->state, ReplicaState::kLive);
    ASSERT_NE(ReplicaOf(crate), nullptr);
    EXPECT_EQ(ReplicaOf(crate)->mHealth.Get(), 60);
}

TEST_F(Replication, ALostUpdateIsSentAgain) {
    SmartPtr<Crate> crate = Make();
    Run(4);
    ASSERT_NE(ReplicaOf(crate), nullptr);
    int lost = 0;
    mServer.AddHandler([&](const NetEvent&) { ++lost; }, NET_EVENT_LOST, kReplicationChannel);

    crate->mHealth.Set(70);
    mWire.mDrop = [this](const MemoryDatagram& d) { return d.from == mServer.Own(); };
    RunServerOnly();
    mWire.mDrop = nullptr;
    ASSERT_EQ(ReplicaOf(crate)->mHealth.Get(), 50);
    // Later traffic gets acknowledged, which reveals the gap.
    SmartPtr<Crate> other = Make();
    for (int i = 0; i < 200 && ReplicaOf(crate)->mHealth.Get() != 70; ++i) {
        other->mHealth.Set(100 + i);
        Run();
    }
    EXPECT_GE(lost, 1);
    EXPECT_EQ(ReplicaOf(crate)->mHealth.Get(), 70);
}

TEST_F(Replication, AnIdIsReusedOnlyAfterItsDestroyIsDelivered) {
    SmartPtr<Crate> first = Make();
    Run(4);
    const uint16 id = Entry(first)->id;
    ASSERT_NE(ReplicaOf(first), nullptr);

    mServerMgr->ObjectDestroyed(first);
    EXPECT_EQ(Entry(first)->state, ReplicaState::kDestroying);
    SmartPtr<Crate> early = Make();
    RunServerOnly();
    EXPECT_NE(Entry(early)->id, id);

    Run(4);
    EXPECT_EQ(Entry(first), nullptr);
    EXPECT_EQ(std::count_if(mEvents.begin(), mEvents.end(), [](const auto& e) { return e.first == kReplicaRemoved; }), 1);
    SmartPtr<Crate> later = Make();
    Run(2);
    EXPECT_EQ(Entry(later)->id, id);
    ASSERT_NE(ReplicaOf(later), nullptr);

    // A destroy sent before the creation arrived leaves nothing behind.
    const uint32 before = mClientMgr->GetReplicaCount();
    SmartPtr<Crate> brief = Make();
    RunServerOnly();
    mServerMgr->ObjectDestroyed(brief);
    Run(4);
    EXPECT_EQ(mClientMgr->GetReplicaCount(), before);
}

TEST_F(Replication, FullStateAnnouncesTheReplicaThenTheStateThenCompletion) {
    mServerMgr->SetFullStateCallback([](const SmartPtr<Object>& object, String& state) {
        state = "door open ";
        state += ObjectCast<Crate>(object.Get())->mKind.Get() == 7 ? "7" : "?";
    });
    String received;
    mClientMgr->SetFullStateCallback([&](const SmartPtr<Object>& object, String& state) {
        received = state;
        EXPECT_TRUE(EventsFor(object.Get()).empty());  // not announced before its state
    });
    SmartPtr<Crate> crate = Make();
    mServerMgr->RequestFullState(crate);
    Run(8);
    Crate* replica = ReplicaOf(crate);
    ASSERT_NE(replica, nullptr);
    EXPECT_EQ(received, String("door open 7"));
    EXPECT_EQ(EventsFor(replica), (std::vector<int32>{kReplicaAdded, kReplicaStateReceived, kReplicaCompleted}));
    EXPECT_EQ(Entry(crate)->state, ReplicaState::kLive);
}

TEST_F(Replication, AnUpdateRefusedForBudgetRaisesThePriorityFiftyfoldAndKeepsItsMembers) {
    SmartPtr<Crate> crate = Make();
    Run(4);
    ASSERT_NE(ReplicaOf(crate), nullptr);
    const float minBps = gMinClientBps.Get(), maxBps = gMaxClientBps.Get();
    gMinClientBps.Set(0.0f);
    gMaxClientBps.Set(0.0f);
    crate->mHealth.Set(5);
    Run();  // spends the allowance left
    crate->mHealth.Set(6);
    Run(3);
    const ReplicationRecord* record = mServerMgr->FindRecord(crate.Get());
    ASSERT_NE(record, nullptr);
    // Each refused pass multiplies the priority (grown by 1 while dirty) by 50.
    EXPECT_GE(record->priorities[0], 50.0f);
    EXPECT_TRUE(Entry(crate)->pendingMask.TestBit(3));
    EXPECT_NE(ReplicaOf(crate)->mHealth.Get(), 6);
    gMinClientBps.Set(minBps);
    gMaxClientBps.Set(maxBps);
    Run(10);
    EXPECT_EQ(ReplicaOf(crate)->mHealth.Get(), 6);
}

TEST_F(Replication, AReferenceIsWithheldUntilItsTargetIsLive) {
    SmartPtr<Crate> target = Make(Crate::GetTypeDesc(), 1, 1);
    SmartPtr<Crate> holder = Make(Crate::GetTypeDesc(), 2, 2);
    holder->SetLink(target);
    Run(8);
    Crate* replicaHolder = ReplicaOf(holder);
    Crate* replicaTarget = ReplicaOf(target);
    ASSERT_NE(replicaHolder, nullptr);
    ASSERT_NE(replicaTarget, nullptr);
    EXPECT_EQ(replicaHolder->mLink.Get(), replicaTarget);

    // A link to an object of another class reads as none.
    SmartPtr<Object> lampObject;
    ObjectTypeRegistry::Get().CreateInstance(lampObject, Lamp::GetTypeDesc());
    lampObject->mRole = 1;
    mServerMgr->StartReplicating(lampObject, 0);
    holder->SetLink(lampObject);
    Run(8);
    EXPECT_EQ(replicaHolder->mLink.Get(), nullptr);
}

TEST_F(Replication, TypesTravelByPathUntilTheirNameIsDelivered) {
    SmartPtr<Crate> first = Make();
    RunServerOnly();
    const ConnectionRecord* c = mServerMgr->FindConnectionRecord(mToClient);
    ASSERT_EQ(c->sentTypes.count(Crate::GetTypeDesc()), 1u);
    EXPECT_TRUE(c->sentTypes.at(Crate::GetTypeDesc()) & 0x8000);
    Run(4);
    EXPECT_FALSE(c->sentTypes.at(Crate::GetTypeDesc()) & 0x8000);

    mToClientMessages.clear();
    SmartPtr<Crate> second = Make();
    Run(2);
    ASSERT_NE(ReplicaOf(second), nullptr);
    bool byId = false;
    for (const auto& m : mToClientMessages)
        if (m[0] == kReplicationCreate) byId = (m[1 + 32 + 1] & 0x80) != 0;  // the type reference, high byte
    EXPECT_TRUE(byId);
}

// ---- the low-priority list -------------------------------------------------

struct VisitCase {
    int objects;
    int visits;
};

class LowPriority : public Replication, public ::testing::WithParamInterface<VisitCase> {};

TEST_P(LowPriority, AShareIsVisitedEachFrame) {
    std::vector<SmartPtr<Crate>> crates;
    for (int i = 0; i < GetParam().objects; ++i) crates.push_back(Make());
    Run(90);  // long enough for every quiet record to be demoted
    ASSERT_EQ(mServerMgr->GetLowPriorityCount(), uint32(GetParam().objects));
    const bool rootFlag = gUseRootDirtyFlag.Get();
    gUseRootDirtyFlag.Set(false);  // every visit scans, so visits can be counted
    Crate::sReplicateRuns = 0;
    RunServerOnly();
    gUseRootDirtyFlag.Set(rootFlag);
    EXPECT_EQ(Crate::sReplicateRuns, GetParam().visits);
}

INSTANTIATE_TEST_SUITE_P(Defaults, LowPriority, ::testing::Values(VisitCase{250, 25}, VisitCase{60, 10}, VisitCase{5, 5}));

// A new record stays high for two seconds while nothing changes; each frame
// in which its object changes restarts the stay and lengthens it by 0.01 s.
TEST_F(Replication, ANewRecordStaysHighTwoSecondsAndEachChangeLengthensItsStay) {
    auto runUntil = [this](float clock) {
        while (mServerMgr->GetClock() + kFrame <= clock) Run();
    };
    SmartPtr<Crate> fresh = Make();
    const float made = mServerMgr->GetClock();
    // Nothing about it changes from the start.
    fresh->mKind.mTracker.ClearChanged();
    fresh->mHealth.mTracker.ClearChanged();
    fresh->mDirty = 0;
    runUntil(made + 1.95f);
    EXPECT_TRUE(mServerMgr->IsInHighPriorityList(fresh.Get())) << "a quiet new record is high for 2 s";
    runUntil(made + 2.05f);
    Run();
    EXPECT_FALSE(mServerMgr->IsInHighPriorityList(fresh.Get())) << "and moves low after";

    SmartPtr<Crate> busy = Make();
    Run();
    const float before = mServerMgr->FindRecord(busy.Get())->demotionDelay;
    for (int frame = 1; frame <= 10; ++frame) {
        busy->mHealth.Set(frame);
        Run();
    }
    EXPECT_NEAR(mServerMgr->FindRecord(busy.Get())->demotionDelay, before + 0.1f, 1e-4f);
    const float lastChange = mServerMgr->GetClock();
    const float stay = mServerMgr->FindRecord(busy.Get())->demotionDelay;
    runUntil(lastChange + stay - 0.05f);
    EXPECT_TRUE(mServerMgr->IsInHighPriorityList(busy.Get())) << "high until its last change plus the stay";
    runUntil(lastChange + stay + 0.05f);
    Run();
    EXPECT_FALSE(mServerMgr->IsInHighPriorityList(busy.Get()));
}

TEST_F(Replication, ALowPriorityObjectThatChangesMovesUpWithItsDelayDoubled) {
    SmartPtr<Crate> crate = Make();
    Run(90);
    ASSERT_FALSE(mServerMgr->IsInHighPriorityList(crate.Get()));
    const float delay = mServerMgr->FindRecord(crate.Get())->demotionDelay;
    crate->mHealth.Set(1);
    Run();
    EXPECT_TRUE(mServerMgr->IsInHighPriorityList(crate.Get()));
    EXPECT_FLOAT_EQ(mServerMgr->FindRecord(crate.Get())->demotionDelay, delay * 2.0f);

    // A bump moves a quiet record up too.
    SmartPtr<Crate> quiet = Make();
    Run(90);
    ASSERT_FALSE(mServerMgr->IsInHighPriorityList(quiet.Get()));
    mServerMgr->BumpPriority(quiet, 3.0f);
    EXPECT_TRUE(mServerMgr->IsInHighPriorityList(quiet.Get()));
}

// ---- remote calls ------------------------------------------------------------

TEST_F(Replication, RemoteCallsRunOnlyInTheirDirectionAndForTheirOwner) {
    SmartPtr<Crate> mine = Make();
    mine->mOwner = mToClient;
    SmartPtr<Crate> theirs = Make();
    theirs->mOwner = mToClient + 100;
    Run(4);
    SmartPtr<Object> myReplica(ReplicaOf(mine)->GetSelf().Lock());
    SmartPtr<Object> theirReplica(ReplicaOf(theirs)->GetSelf().Lock());

    struct Case {
        const char* name;
        std::function<void()> send;
        const Crate* runsOn;  // null: nothing runs
        int32 value;
    };
    const Case cases[] = {
        {"to master, own object", [&] { mClientMgr->SendRemoteCall<&Crate::Hit>(myReplica, mToServer, 3, false, int32(5)); }, mine.Get(), 5},
        {"to master, another player's object",
         [&] { mClientMgr->SendRemoteCall<&Crate::Hit>(theirReplica, mToServer, 3, false, int32(6)); }, nullptr, 0},
        {"to replica, sent by a client", [&] { mClientMgr->SendRemoteCall<&Crate::Flash>(myReplica, mToServer, 3, false, int32(2)); },
         nullptr, 0},
        {"relayed, own object", [&] { mClientMgr->SendRemoteCall<&Crate::Poke>(myReplica, mToServer, 3, false); }, mine.Get(), -1},
        {"to replica, from the server", [&] { mServerMgr->SendRemoteCall<&Crate::Flash>(mine, mToClient, 3, false, int32(3)); },
         ReplicaOf(mine), 1003},
        {"to master, sent by the server", [&] { mServerMgr->SendRemoteCall<&Crate::Hit>(mine, mToClient, 3, false, int32(4)); }, nullptr,
         0},
    };
    Crate* all[] = {mine.Get(), theirs.Get(), ReplicaOf(mine), ReplicaOf(theirs)};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (Crate* crate : all) crate->mCalls.clear();
        c.send();
        Run(3);
        for (Crate* crate : all) {
            if (crate == c.runsOn)
                EXPECT_EQ(crate->mCalls, std::vector<int32>{c.value});
            else
                EXPECT_TRUE(crate->mCalls.empty());
        }
    }

    // Without an owner filter nothing a client sends runs.
    mServerMgr->SetOwnerFilter(nullptr);
    mClientMgr->SendRemoteCall<&Crate::Hit>(myReplica, mToServer, 3, false, int32(9));
    Run(3);
    EXPECT_TRUE(mine->mCalls.empty());
}

TEST_F(Replication, ADeltaCallCarriesItsArgumentsUnderAMask) {
    SmartPtr<Crate> crate = Make();
    Run(4);
    ASSERT_TRUE(mServerMgr->SendRemoteCall<&Crate::Flash>(crate, mToClient, 3, true, int32(8)));
    Run(3);
    EXPECT_EQ(ReplicaOf(crate)->mCalls, std::vector<int32>{1008});
}

TEST_F(Replication, CallsForAnObjectStillBeingCreatedWaitUpToEight) {
    SmartPtr<Crate> crate = Make();
    crate->mOwner = mToClient;
    RunServerOnly();
    const uint16 id = Entry(crate)->id;
    ASSERT_EQ(Entry(crate)->state, ReplicaState::kCreating);
    const uint16 hit = RpcRegistry::Get().FindId<&Crate::Hit>();
    for (int32 i = 0; i < 9; ++i) {
        BitWriter call;
        uint8 kind = kReplicationRemoteCall, delta = 0;
        uint16 callId = hit, objectId = id;
        call.SerializeUInt8(kind);
        call.SerializeUInt16(callId);
        call.SerializeUInt16(objectId);
        call.SerializeBit(&delta);
        int32 amount = i;
        call.SerializeInt32(amount);
        const std::vector<uint8> bytes = Bytes(call);
        NetEvent event{NET_EVENT_MESSAGE, mToClient, bytes.data(), uint32(bytes.size()), 0, kReplicationChannel};
        mServerMgr->OnMessage(event);
    }
    EXPECT_TRUE(crate->mCalls.empty());
    Run(4);
    EXPECT_EQ(crate->mCalls, (std::vector<int32>{0, 1, 2, 3, 4, 5, 6, 7}));
}

// ---- hostile input on the receiving side -----------------------------------------

std::vector<uint8> CreationBytes(ObjectType* type, const char* path, uint16 id, uint32 cut = 0) {
    TypePathResolver resolver;
    resolver.mWritePath = path;
    BitWriter writer(&resolver);
    uint8 kind = kReplicationCreate;
    writer.SerializeUInt8(kind);
    CreationRecord record;
    record.type = type;
    record.id = id;
    record.Serialize(writer);
    const auto& buffer = writer.GetBuffer();
    std::vector<uint8> bytes(buffer.begin(), buffer.end());
    if (cut) bytes.resize(bytes.size() - cut);
    return bytes;
}

TEST_F(Replication, HostileCreationsMakeNothing) {
    struct Case {
        const char* name;
        std::vector<uint8> bytes;
        bool fromHost;
    };
    const Case cases[] = {
        {"a server-only class", CreationBytes(Vault::GetTypeDesc(), "", 1), true},
        {"an unknown path", CreationBytes(nullptr, "/NE/Types/Test/Nothing", 2), true},
        {"the base of every object", CreationBytes(Object::GetTypeDesc(), "", 3), true},
        {"an id with bit 15", CreationBytes(Crate::GetTypeDesc(), "", 0x8000), true},
        {"a cut message", CreationBytes(Crate::GetTypeDesc(), "", 4, 3), true},
        {"a connection that is not the host", CreationBytes(Crate::GetTypeDesc(), "", 5), false},
    };
    Object::GetTypeDesc()->mReplication = ObjectType::kReplicationServerOnly;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeliverToClient(c.bytes, c.fromHost ? mToServer : mToServer + 1);
        EXPECT_EQ(mClientMgr->GetReplicaCount(), 0u);
        EXPECT_TRUE(mWorld.empty());
    }
    Object::GetTypeDesc()->mReplication = ObjectType::kReplicationReplicated;

    // The same creation twice makes one replica.
    DeliverToClient(CreationBytes(Crate::GetTypeDesc(), "", 6), mToServer);
    DeliverToClient(CreationBytes(Crate::GetTypeDesc(), "", 6), mToServer);
    EXPECT_EQ(mClientMgr->GetReplicaCount(), 1u);
    EXPECT_EQ(mWorld.size(), 1u);

    // A serving manager takes no creation at all, not even from a client it serves.
    const std::vector<uint8> bytes = CreationBytes(Crate::GetTypeDesc(), "", 7);
    NetEvent event{NET_EVENT_MESSAGE, mToClient, bytes.data(), uint32(bytes.size()), 0, kReplicationChannel};
    mServerMgr->OnMessage(event);
    EXPECT_EQ(mServerMgr->GetReplicaCount(), 0u);
}

// A flood of refused messages gives at most one line a second per peer,
// naming the peer's address and how many were left out; a peer that is no
// client of the serving side and never answered the challenge is closed,
// a verified one is not.
TEST_F(Replication, RefusedMessagesAreLoggedOnceASecondPerPeerAndStrangersClosed) {
    FakeTimerClock clock;
    NetAddress strangerAddress;
    strangerAddress.Parse("10.0.0.9:7000", NetAddressLookup::kNoNameLookup);
    const uint8 hello[] = {0x01, 0x00};
    mServer.OnDatagram(strangerAddress, hello, sizeof(hello));
    const int32 stranger = mServer.FindConnection(strangerAddress);
    ASSERT_GE(stranger, 0);
    // A verified peer that is no client (one that has just left, say).
    NetAddress leftAddress;
    leftAddress.Parse("10.0.0.8:7000", NetAddressLookup::kNoNameLookup);
    mServer.OnDatagram(leftAddress, hello, sizeof(hello));
    const int32 left = mServer.FindConnection(leftAddress);
    ASSERT_GE(left, 0);
    mServer.SetConnectionVerified(left);
    const std::vector<uint8> destroy = {kReplicationDestroy, 0x01, 0x00};
    struct Case {
        const char* name;
        int32 connection;
        const char* address;
        bool closed;
    };
    const Case cases[] = {{"a peer that never answered the challenge", stranger, "10.0.0.9:7000", true},
                          {"a verified peer that is no client", left, "10.0.0.8:7000", false},
                          {"a client sending what only a server sends", mToClient, "10.0.0.2:6000", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCaptureList log;
        {
            ScopedLogCapture capture(&log);
            // 3,000 messages over three seconds.
            for (int i = 0; i < 3000; ++i) {
                NetEvent event{NET_EVENT_MESSAGE, c.connection, destroy.data(), uint32(destroy.size()), 0,
                               kReplicationChannel};
                mServerMgr->OnMessage(event);
                clock.AdvanceSeconds(0.001);
            }
        }
        ASSERT_GE(log.Count(), 2u);
        EXPECT_LE(log.Count(), 4u);
        for (const String& line : log) {
            EXPECT_NE(std::string(line.CStr()).find(c.address), std::string::npos) << line.CStr();
            EXPECT_NE(std::string(line.CStr()).find("destroy message (kind 1)"), std::string::npos) << line.CStr();
        }
        EXPECT_NE(std::string(log[1].CStr()).find("more from it in the last second"), std::string::npos)
            << log[1].CStr();
        EXPECT_EQ(mServer.GetConnectionStatus(c.connection) == kNetStatusDead, c.closed);
    }
}

// Many peers at once still give a bounded log: ten lines a second in all,
// the rest summed up in one line when the next second starts.
TEST_F(Replication, RefusalsFromManyPeersAreCappedPerSecond) {
    FakeTimerClock clock;
    const uint8 hello[] = {0x01, 0x00};
    const std::vector<uint8> destroy = {kReplicationDestroy, 0x01, 0x00};
    std::vector<int32> peers;
    for (int i = 0; i < 50; ++i) {
        NetAddress address;
        address.Parse(("10.0.1." + std::to_string(i + 1) + ":7000").c_str(), NetAddressLookup::kNoNameLookup);
        mServer.OnDatagram(address, hello, sizeof(hello));
        peers.push_back(mServer.FindConnection(address));
        ASSERT_GE(peers.back(), 0);
    }
    LogCaptureList log;
    {
        ScopedLogCapture capture(&log);
        for (int32 peer : peers) {
            NetEvent event{NET_EVENT_MESSAGE, peer, destroy.data(), uint32(destroy.size()), 0, kReplicationChannel};
            mServerMgr->OnMessage(event);
        }
        EXPECT_EQ(log.Count(), 10u);
        clock.AdvanceSeconds(1.5);
        NetEvent event{NET_EVENT_MESSAGE, peers[0], destroy.data(), uint32(destroy.size()), 0, kReplicationChannel};
        mServerMgr->OnMessage(event);
    }
    ASSERT_EQ(log.Count(), 12u);
    EXPECT_NE(std::string(log[10].CStr()).find("40 more refused or malformed messages"), std::string::npos)
        << log[10].CStr();
}

TEST_F(Replication, MalformedUpdatesChangeNothing) {
    SmartPtr<Crate> crate = Make();
    Run(4);
    Crate* replica = ReplicaOf(crate);
    ASSERT_NE(replica, nullptr);
    const uint16 id = Entry(crate)->id;
    const std::vector<std::vector<uint8>> cases = {
        {kReplicationUpdate, uint8(id), 0x00, 0x05, 0x01, 0x09},  // position 9 beyond a 5-bit mask
        {kReplicationUpdate, uint8(id)},                          // ends inside the id
        {kReplicationUpdate, 0x7F, 0x00, 0x05, 0x01, 0x03, 0x00},  // an id nobody has
        {9, 0, 0},                                                 // no such kind
    };
    for (const auto& bytes : cases) DeliverToClient(bytes, mToServer);
    EXPECT_EQ(replica->mHealth.Get(), 50);
    EXPECT_EQ(replica->mKind.Get(), 7);
}

namespace {

// The message with every 8-bit field at any bit offset that spells `from`
// spelled `to` instead (same length); false when `from` is not in it.
bool ReplaceBitText(std::vector<uint8>& message, const std::string& from, const std::string& to) {
    auto bitAt = [&message](size_t i) { return (message[i / 8] >> (7 - i % 8)) & 1; };
    const size_t bits = from.size() * 8;
    for (size_t start = 0; start + bits <= message.size() * 8; ++start) {
        bool same = true;
        for (size_t b = 0; b < bits && same; ++b) same = bitAt(start + b) == ((from[b / 8] >> (7 - b % 8)) & 1);
        if (!same) continue;
        for (size_t b = 0; b < bits; ++b) {
            const size_t i = start + b;
            const uint8 mask = uint8(1u << (7 - i % 8));
            if ((to[b / 8] >> (7 - b % 8)) & 1)
                message[i / 8] |= mask;
            else
                message[i / 8] &= uint8(~mask);
        }
        return true;
    }
    return false;
}

}  // namespace

// A server names an object's scope by its text; a client only looks the
// name up, so a hostile server cannot grow the client's symbol table: an
// unknown name refuses the update and the replica keeps its scope.
TEST_F(Replication, ScopeNamesNotKnownToTheClientAreRefusedAndNeverInterned) {
    SmartPtr<Crate> crate = Make();
    Run(4);
    Crate* replica = ReplicaOf(crate);
    ASSERT_NE(replica, nullptr);
    mToClientMessages.clear();
    crate->SetScope(Symbol("/ScopeSent/"));
    Run();
    const std::vector<uint8>* sent = nullptr;
    for (const auto& m : mToClientMessages)
        if (m[0] == kReplicationUpdate) sent = &m;
    ASSERT_NE(sent, nullptr);
    EXPECT_EQ(replica->GetScope(), Symbol("/ScopeSent/")) << "a known name is taken";

    const std::string unknown = "/ScopeQzjx/";
    Symbol found;
    ASSERT_FALSE(Symbol::FindExisting(unknown.data(), unknown.data() + unknown.size(), found));
    std::vector<uint8> hostile = *sent;
    ASSERT_TRUE(ReplaceBitText(hostile, "/ScopeSent/", unknown));
    const uint32 namesBefore = GetSymbolTable().GetCount();
    DeliverToClient(hostile, mToServer);
    EXPECT_EQ(GetSymbolTable().GetCount(), namesBefore);
    EXPECT_FALSE(Symbol::FindExisting(unknown.data(), unknown.data() + unknown.size(), found));
    EXPECT_EQ(replica->GetScope(), Symbol("/ScopeSent/"));
}

}  // namespace repltest
