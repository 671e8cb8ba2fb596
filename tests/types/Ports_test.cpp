#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "types/Object.h"
#include "types/ObjectType.h"
#include "types/PortConnectionMgr.h"
#include "types/Ports.h"

namespace {

ObjectType gNodeType("/NE/Types/Test/", "PortNode", Object::GetTypeDesc());
ObjectType gSubNodeType("/NE/Types/Test/", "PortSubNode", &gNodeType);
ObjectType gPortsOtherType("/NE/Types/Test/", "PortOther", Object::GetTypeDesc());

std::vector<std::string> gLog;

// A node logs every in-port it runs ("A.Ping"). Ping fires the node's own
// out-port OnPinged when relaying; Poke can disconnect the node from
// everything while the table is firing.
struct Node : Object {
    std::string mName;
    PortConnectionMgr* mTable = nullptr;
    bool mRelay = false;
    bool mDisconnectOnPoke = false;
    bool mFireUnconnectedOnPoke = false;

    void Ping();
    void Poke();
    void RegisterPorts() override;
};

struct SubNode : Node {
    void Reset() { gLog.push_back(mName + ".Reset"); }
    void RegisterPorts() override;
};

PortDecl sInPing("Ping", String("Logs and may relay"), &Node::Ping);
PortDecl sInPoke("Poke", String("Logs"), &Node::Poke);
PortDecl sOutPinged("OnPinged", String("Raised by a relaying Ping"));
PortDecl sOutUnused("OnUnused", String("Never connected"));
PortDecl sInReset("Reset", String("Sub-node only"), &SubNode::Reset);
PortDecl sOutReset("OnReset", String("Sub-node only"));

void Node::Ping() {
    gLog.push_back(mName + ".Ping");
    if (mRelay && mTable) mTable->Fire(GetSelf(), &sOutPinged);
}

void Node::Poke() {
    gLog.push_back(mName + ".Poke");
    if (mDisconnectOnPoke && mTable) mTable->DisconnectAll(GetSelf());
    if (mFireUnconnectedOnPoke && mTable) mTable->Fire(GetSelf(), &sOutUnused);
}

void Node::RegisterPorts() {
    Object::RegisterPorts();
    PortDecl* in[] = {&sInPing, &sInPoke};
    PortDecl* out[] = {&sOutPinged, &sOutUnused};
    RegisterClassPorts(this, &gNodeType, in, 2, out, 2);
}

void SubNode::RegisterPorts() {
    Node::RegisterPorts();
    PortDecl* in[] = {&sInReset};
    PortDecl* out[] = {&sOutReset};
    RegisterClassPorts(this, &gSubNodeType, in, 1, out, 1);
}

// Records what the table shows its listeners.
struct Watcher : Object {
    std::vector<std::string> mSeen;
    void Seen(const PortConnection& c) {
        const Node* target = static_cast<const Node*>(c.mTarget.Get());
        mSeen.push_back(std::string(c.mOutPort ? c.mOutPort->mName.c_str() : "?") + "->" +
                        (target ? target->mName : std::string("none")) + "." +
                        (c.mInPort ? c.mInPort->mName.c_str() : "none"));
    }
};

class PortsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // What the registry does at start-up: one instance of every class.
        SmartPtr<SubNode> sub = NewObject<SubNode>(&gSubNodeType);
        sub->RegisterPorts();
        SmartPtr<Node> node = NewObject<Node>(&gNodeType);
        node->RegisterPorts();
    }

    void SetUp() override {
        gLog.clear();
        CreatePortConnectionMgr(mTable);
    }

    SmartPtr<Node> MakeNode(const char* name, ObjectType* type = &gNodeType) {
        SmartPtr<Node> node = type == &gSubNodeType ? SmartPtr<Node>(NewObject<SubNode>(type)) : NewObject<Node>(type);
        node->mName = name;
        node->mTable = mTable.Get();
        return node;
    }
    bool Connect(const SmartPtr<Node>& source, PortDecl* out, const SmartPtr<Node>& target, PortDecl* in) {
        return mTable->Connect(WeakPtr<Object>(source), out, WeakPtr<Object>(target), in);
    }
    void Fire(const SmartPtr<Node>& source, PortDecl* out) { mTable->Fire(WeakPtr<Object>(source), out); }

    SmartPtr<PortConnectionMgr> mTable;
};

using Log = std::vector<std::string>;

// ---- declarations and lookup ---------------------------------------------------------

TEST_F(PortsTest, RegistrationHappensOnceUnderTheDeclaringClass) {
    EXPECT_EQ(sInPing.mOwnerType, &gNodeType);
    EXPECT_EQ(sInReset.mOwnerType, &gSubNodeType);
    EXPECT_TRUE(sInPing.IsInPort());
    EXPECT_FALSE(sOutPinged.IsInPort());

    // A sub-class instance does not register its parent's ports, and
    // registering again adds nothing to the lists.
    const size_t inCount = GetInPortList().Size();
    const size_t outCount = GetOutPortList().Size();
    SmartPtr<SubNode> sub = NewObject<SubNode>(&gSubNodeType);
    PortDecl* in[] = {&sInPing};
    EXPECT_FALSE(RegisterClassPorts(sub.Get(), &gNodeType, in, 1, nullptr, 0));
    sub->RegisterPorts();
    EXPECT_EQ(GetInPortList().Size(), inCount);
    EXPECT_EQ(GetOutPortList().Size(), outCount);
}

TEST_F(PortsTest, FindPortWalksAncestorsOnly) {
    struct Case {
        const ObjectType* type;
        const char* name;
        bool inPort;
        PortDecl* expected;  // null: not found
    };
    const Case cases[] = {
        {&gNodeType, "Ping", true, &sInPing},
        {&gSubNodeType, "Ping", true, &sInPing},  // declared by the parent
        {&gSubNodeType, "Reset", true, &sInReset},
        {&gNodeType, "Reset", true, nullptr},  // declared by the child only
        {&gPortsOtherType, "Ping", true, nullptr},
        {nullptr, "Ping", true, nullptr},
        {&gNodeType, "ping", true, nullptr},  // names are exact
        {&gNodeType, "OnPinged", true, nullptr},
        {&gSubNodeType, "OnPinged", false, &sOutPinged},
        {&gNodeType, "OnReset", false, nullptr},
    };
    PortDecl sentinel("Sentinel", String());
    for (const Case& c : cases) {
        PortDecl* found = &sentinel;
        Symbol name(c.name);
        bool ok = c.inPort ? FindInPort(c.type, name, found) : FindOutPort(c.type, name, found);
        EXPECT_EQ(ok, c.expected != nullptr) << c.name;
        EXPECT_EQ(found, c.expected ? c.expected : &sentinel) << c.name << ": untouched when not found";
    }
}

TEST_F(PortsTest, TypePortsListRootFirstAndNeverTheDynamicPort) {
    PortDeclArray outPorts, inPorts;
    inPorts.PushBack(&sInPoke);  // emptied first
    GetTypePorts(&gSubNodeType, outPorts, inPorts);
    ASSERT_EQ(inPorts.Size(), 3u);
    EXPECT_EQ(inPorts[0], &sInPing);
    EXPECT_EQ(inPorts[1], &sInPoke);
    EXPECT_EQ(inPorts[2], &sInReset);
    ASSERT_EQ(outPorts.Size(), 3u);
    EXPECT_EQ(outPorts[0], &sOutPinged);
    EXPECT_EQ(outPorts[2], &sOutReset);

    // The table made in SetUp registered "DynamicOutPort" for every type.
    PortDecl* dynamic = nullptr;
    EXPECT_TRUE(FindOutPort(&gPortsOtherType, Symbol("DynamicOutPort"), dynamic));
    EXPECT_EQ(dynamic, GetDynamicOutPort());
    GetTypePorts(Object::GetTypeDesc(), outPorts, inPorts);
    EXPECT_TRUE(outPorts.IsEmpty());
}

TEST_F(PortsTest, OwnInPortRunsByExactName) {
    SmartPtr<Node> sub = MakeNode("S", &gSubNodeType);
    EXPECT_TRUE(InvokeOwnInPort(sub.Get(), "Reset"));
    EXPECT_TRUE(InvokeOwnInPort(sub.Get(), "Poke"));
    EXPECT_FALSE(InvokeOwnInPort(sub.Get(), "reset"));
    EXPECT_FALSE(InvokeOwnInPort(sub.Get(), "OnPinged"));
    EXPECT_EQ(gLog, (Log{"S.Reset", "S.Poke"}));
}

// ---- connecting and firing ------------------------------------------------------------------

TEST_F(PortsTest, DuplicateConnectionIsRefusedAndRunsOnce) {
    SmartPtr<Node> a = MakeNode("A"), b = MakeNode("B");
    EXPECT_TRUE(Connect(a, &sOutPinged, b, &sInPoke));
    EXPECT_FALSE(Connect(a, &sOutPinged, b, &sInPoke));
    EXPECT_TRUE(Connect(a, &sOutPinged, b, &sInPing)) << "another in-port is another connection";
    Fire(a, &sOutPinged);
    EXPECT_EQ(gLog, (Log{"B.Ping", "B.Poke"}));
    Array<SmartPtr<PortConnection>> all;
    mTable->GetAllConnections(all);
    EXPECT_EQ(all.Size(), 2u);
}

TEST_F(PortsTest, NewestConnectionRunsFirst) {
    SmartPtr<Node> s = MakeNode("S"), a = MakeNode("A"), b = MakeNode("B"), c = MakeNode("C");
    Connect(s, &sOutPinged, a, &sInPoke);
    Connect(s, &sOutPinged, b, &sInPoke);
    Connect(s, &sOutPinged, c, &sInPoke);
    Connect(s, &sOutUnused, a, &sInPing);  // another port of the same source: not run
    Fire(s, &sOutPinged);
    EXPECT_EQ(gLog, (Log{"C.Poke", "B.Poke", "A.Poke"}));

    Array<PortTarget> targets;
    mTable->GetTargets(WeakPtr<Object>(s), &sOutPinged, targets);
    ASSERT_EQ(targets.Size(), 3u);
    EXPECT_EQ(targets[0].mTarget.Get(), c.Get());
    EXPECT_EQ(targets[2].mTarget.Get(), a.Get());
}

TEST_F(PortsTest, CascadeRunsBreadthFirst) {
    // S -> B.Poke (older), S -> A.Ping (newer); A relays to C.Poke.
    SmartPtr<Node> s = MakeNode("S"), a = MakeNode("A"), b = MakeNode("B"), c = MakeNode("C");
    a->mRelay = true;
    Connect(s, &sOutPinged, b, &sInPoke);
    Connect(s, &sOutPinged, a, &sInPing);
    Connect(a, &sOutPinged, c, &sInPoke);
    Fire(s, &sOutPinged);
    EXPECT_EQ(gLog, (Log{"A.Ping", "B.Poke", "C.Poke"})) << "C runs after every target of the first port";
}

TEST_F(PortsTest, CycleRunsEachConnectionOncePerFire) {
    SmartPtr<Node> a = MakeNode("A"), b = MakeNode("B");
    a->mRelay = b->mRelay = true;
    Connect(a, &sOutPinged, b, &sInPing);
    Connect(b, &sOutPinged, a, &sInPing);
    Fire(a, &sOutPinged);
    EXPECT_EQ(gLog, (Log{"B.Ping", "A.Ping"}));
    Fire(a, &sOutPinged);
    EXPECT_EQ(gLog, (Log{"B.Ping", "A.Ping", "B.Ping", "A.Ping"})) << "the queue starts empty again";
}

TEST_F(PortsTest, SuspendedTableLosesItsFires) {
    SmartPtr<Node> a = MakeNode("A"), b = MakeNode("B");
    SmartPtr<Watcher> watcher = NewObject<Watcher>(nullptr);
    mTable->AddListener(PortListener(watcher, &Watcher::Seen));
    Connect(a, &sOutPinged, b, &sInPoke);

    EXPECT_FALSE(mTable->IsSuspended());
    mTable->SetSuspended(true);
    Fire(a, &sOutPinged);
    Fire(a, &sOutUnused);
    EXPECT_TRUE(gLog.empty());
    EXPECT_TRUE(watcher->mSeen.empty());

    mTable->SetSuspended(false);
    EXPECT_TRUE(gLog.empty()) << "nothing was deferred";
    Fire(a, &sOutPinged);
    EXPECT_EQ(gLog, (Log{"B.Poke"}));
}

TEST_F(PortsTest, ListenersSeeEveryRunAndUnconnectedFires) {
    SmartPtr<Node> a = MakeNode("A"), b = MakeNode("B");
    SmartPtr<Watcher> watcher = NewObject<Watcher>(nullptr);
    mTable->AddListener(PortListener(watcher, &Watcher::Seen));
    mTable->AddListener(PortListener(watcher, &Watcher::Seen));  // equal: ignored
    Connect(a, &sOutPinged, b, &sInPoke);

    Fire(a, &sOutUnused);
    Fire(a, &sOutPinged);
    EXPECT_EQ(watcher->mSeen, (Log{"OnUnused->none.none", "OnPinged->B.Poke"}));

    // An unconnected fire made while firing tells nobody.
    watcher->mSeen.clear();
    b->mFireUnconnectedOnPoke = true;
    Fire(a, &sOutPinged);
    EXPECT_EQ(watcher->mSeen, (Log{"OnPinged->B.Poke"}));

    // A target that died is skipped, the listeners still see the connection.
    watcher->mSeen.clear();
    gLog.clear();
    b.Reset();
    Fire(a, &sOutPinged);
    EXPECT_TRUE(gLog.empty());
    EXPECT_EQ(watcher->mSeen, (Log{"OnPinged->none.Poke"}));

    mTable->RemoveListeners(WeakPtr<Object>(watcher));
    watcher->mSeen.clear();
    Fire(a, &sOutUnused);
    EXPECT_TRUE(watcher->mSeen.empty());
}

TEST_F(PortsTest, ListenerOfDestroyedObjectIsDroppedNotCalled) {
    SmartPtr<Node> a = MakeNode("A");
    SmartPtr<Watcher> gone = NewObject<Watcher>(nullptr);
    SmartPtr<Watcher> kept = NewObject<Watcher>(nullptr);
    mTable->AddListener(PortListener(gone, &Watcher::Seen));
    mTable->AddListener(PortListener(kept, &Watcher::Seen));
    gone.Reset();
    Fire(a, &sOutUnused);
    Fire(a, &sOutUnused);
    EXPECT_EQ(kept->mSeen.size(), 2u) << "the walk goes on with the listener that moved up";
}

TEST_F(PortsTest, DisconnectAllRemovesBothDirectionsButKeepsFlags) {
    SmartPtr<Node> x = MakeNode("X"), a = MakeNode("A"), b = MakeNode("B");
    Connect(x, &sOutPinged, a, &sInPoke);
    Connect(a, &sOutPinged, x, &sInPoke);
    Connect(x, &sOutPinged, x, &sInPing);  // to itself
    Connect(a, &sOutPinged, b, &sInPoke);

    mTable->DisconnectAll(WeakPtr<Object>(x));
    Array<SmartPtr<PortConnection>> all;
    mTable->GetAllConnections(all);
    ASSERT_EQ(all.Size(), 1u);
    EXPECT_EQ(all[0]->mTarget.Get(), b.Get());

    Fire(x, &sOutPinged);
    Fire(a, &sOutPinged);
    EXPECT_EQ(gLog, (Log{"B.Poke"}));

    const WeakPtr<Object> wx(x);
    EXPECT_TRUE(mTable->HasConnectionFlag(wx, kPortFlagSource));
    EXPECT_TRUE(mTable->HasConnectionFlag(wx, kPortFlagTarget));
    EXPECT_TRUE(mTable->HasConnectionFlag(WeakPtr<Object>(b), kPortFlagTarget));
    EXPECT_FALSE(mTable->HasConnectionFlag(WeakPtr<Object>(b), kPortFlagSource));
    mTable->ClearConnectionFlags();
    EXPECT_FALSE(mTable->HasConnectionFlag(wx, kPortFlagSource | kPortFlagTarget));
}

TEST_F(PortsTest, DisconnectSinglePorts) {
    SmartPtr<Node> a = MakeNode("A"), b = MakeNode("B"), c = MakeNode("C");
    EXPECT_FALSE(mTable->DisconnectOutPort(WeakPtr<Object>(a), &sOutPinged)) << "nothing connected";
    Connect(a, &sOutPinged, b, &sInPoke);
    Connect(a, &sOutPinged, c, &sInPoke);
    Connect(c, &sOutPinged, b, &sInPoke);
    Connect(c, &sOutPinged, b, &sInPing);

    EXPECT_TRUE(mTable->DisconnectInPort(WeakPtr<Object>(b), &sInPoke));
    Array<PortSource> sources;
    mTable->GetSources(WeakPtr<Object>(b), &sInPoke, sources);
    EXPECT_TRUE(sources.IsEmpty());
    mTable->GetSources(WeakPtr<Object>(b), &sInPing, sources);
    ASSERT_EQ(sources.Size(), 1u);
    EXPECT_EQ(sources[0].mSource.Get(), c.Get());

    EXPECT_TRUE(mTable->DisconnectOutPort(WeakPtr<Object>(a), &sOutPinged));
    Fire(a, &sOutPinged);
    Fire(c, &sOutPinged);
    EXPECT_EQ(gLog, (Log{"B.Ping"}));
}

TEST_F(PortsTest, InPortMayDisconnectWhileQueuedConnectionsStillRun) {
    SmartPtr<Node> s = MakeNode("S"), a = MakeNode("A"), b = MakeNode("B");
    Connect(s, &sOutPinged, a, &sInPoke);
    Connect(s, &sOutPinged, b, &sInPoke);  // runs first and disconnects B
    b->mDisconnectOnPoke = true;
    Fire(s, &sOutPinged);
    EXPECT_EQ(gLog, (Log{"B.Poke", "A.Poke"}));
    gLog.clear();
    Fire(s, &sOutPinged);
    EXPECT_EQ(gLog, (Log{"A.Poke"}));
}

TEST_F(PortsTest, DeadEndsAreNotListed) {
    SmartPtr<Node> a = MakeNode("A"), b = MakeNode("B"), c = MakeNode("C");
    Connect(a, &sOutPinged, b, &sInPoke);
    Connect(a, &sOutPinged, c, &sInPoke);
    b.Reset();
    Array<PortTarget> targets;
    mTable->GetTargets(WeakPtr<Object>(a), &sOutPinged, targets);
    ASSERT_EQ(targets.Size(), 1u);
    EXPECT_EQ(targets[0].mTarget.Get(), c.Get());
    mTable->GetTargets(WeakPtr<Object>(a), &sOutPinged, targets);
    EXPECT_EQ(targets.Size(), 2u) << "appends without clearing";
}

TEST_F(PortsTest, FireDynamicRunsByNameAndLeavesNoConnection) {
    SmartPtr<Node> a = MakeNode("A"), b = MakeNode("B", &gSubNodeType);
    mTable->FireDynamic(WeakPtr<Object>(a), WeakPtr<Object>(b), Symbol("Reset"));
    mTable->FireDynamic(WeakPtr<Object>(a), WeakPtr<Object>(b), Symbol("NoSuchPort"));
    mTable->FireDynamic(WeakPtr<Object>(a), WeakPtr<Object>(), Symbol("Poke"));
    EXPECT_EQ(gLog, (Log{"B.Reset"}));
    Array<SmartPtr<PortConnection>> all;
    mTable->GetAllConnections(all);
    EXPECT_TRUE(all.IsEmpty());
    EXPECT_TRUE(mTable->HasConnectionFlag(WeakPtr<Object>(b), kPortFlagTarget));
}

TEST_F(PortsTest, TableKnowsItselfAndReleasesEverything) {
    WeakPtr<PortConnectionMgr> self;
    mTable->GetSelf(self);
    EXPECT_EQ(self.Get(), mTable.Get());

    SmartPtr<Node> a = MakeNode("A"), b = MakeNode("B");
    Connect(a, &sOutPinged, b, &sInPoke);
    Array<SmartPtr<PortConnection>> all;
    mTable->GetAllConnections(all);
    WeakPtr<PortConnection> connection(all[0]);
    all.Clear();
    mTable.Reset();
    EXPECT_FALSE(self.IsValid());
    EXPECT_FALSE(connection.IsValid()) << "the table's maps held the last references";
}

}  // namespace
