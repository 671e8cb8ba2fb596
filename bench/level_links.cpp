// Linking 1k, 10k and 100k stored level connections into a fresh port table:
// the engine's LinkLevelConnections (clear, resolve by name, connect) against
// two baselines: a direct loop over the same objects calling FindOutPort,
// FindInPort and Connect (the same table), and a hand-built table (the ports
// found the same way, connections kept in standard hash maps by source and
// target) that shares none of the table's code. Items are connections, so
// the time per connection shows how the cost grows with the count. The
// world's name resolver is a flat table by instance number in all of them.
#include <benchmark/benchmark.h>

#include <unordered_map>
#include <vector>

#include "types/Object.h"
#include "types/ObjectType.h"
#include "types/PortConnectionMgr.h"
#include "types/Ports.h"
#include "types/ResourceBase.h"
#include "world/LevelConnection.h"
#include "world/LevelInfo.h"

namespace {

constexpr int32 kMaxRecords = 100000;

ObjectType gNodeType("/NE/Types/Bench/", "LinkNode", Object::GetTypeDesc());

struct Node : Object {
    void Open() {}
    void RegisterPorts() override;
};
PortDecl sInOpen("Open", String(""), &Node::Open);
PortDecl sOutUsed("OnUsed", String(""));
void Node::RegisterPorts() {
    Object::RegisterPorts();
    PortDecl* in[] = {&sInOpen};
    PortDecl* out[] = {&sOutUsed};
    RegisterClassPorts(this, &gNodeType, in, 1, out, 1);
}

// The world: nodes "N0" .. "N<k>" in scope "/L/", found by instance number.
struct World : Object {
    std::vector<SmartPtr<Node>> nodes;
    Symbol name = Symbol("N");
    void Resolve(NameResolveRequest& request) {
        const int32 i = request.mIndex;
        if (request.mName == name && i >= 0 && i < int32(nodes.size())) *request.mHandle = WeakPtr<Object>(nodes[size_t(i)]);
    }
};

struct Fixture {
    SmartPtr<World> world = NewObject<World>(Object::GetTypeDesc());
    SmartPtr<LevelInfo> info = NewObject<LevelInfo>(LevelInfo::GetTypeDesc());
    SmartPtr<PortsDb> db = NewObject<PortsDb>(PortsDb::GetTypeDesc());

    Fixture() {
        NewObject<Node>(&gNodeType)->RegisterPorts();
        for (int32 i = 0; i <= kMaxRecords; ++i) world->nodes.push_back(NewObject<Node>(&gNodeType));
        info->SetScope(Symbol("/L/"));
        db->SetState(kResourceLoaded);
        info->mPortsDbFile = WeakPtr<Object>(db);
    }
    // The database holds the first count connections.
    void Use(int32 count) {
        if (int32(db->mConnections.Size()) == count) return;
        db->mConnections.Resize(size_t(count));
        for (int32 i = 0; i < count; ++i) {
            LevelConnection& c = db->mConnections[size_t(i)];
            c.mOutObject.mName = Symbol("N");
            c.mOutObject.mIndex = i;
            c.mOutName = Symbol("OnUsed");
            c.mInObject.mName = Symbol("N");
            c.mInObject.mIndex = i + 1;
            c.mInName = Symbol("Open");
        }
    }
};

Fixture& Get() {
    static Fixture fixture;
    return fixture;
}

void BM_LinkLevelConnections(benchmark::State& state) {
    const int32 kRecords = int32(state.range(0));
    Fixture& f = Get();
    f.Use(kRecords);
    for (auto _ : state) {
        SmartPtr<PortConnectionMgr> table;
        CreatePortConnectionMgr(table);
        WeakPtr<PortConnectionMgr> self;
        table->GetSelf(self);
        LinkLevelConnections(WeakPtr<LevelInfo>(f.info), false, NameResolver(WeakPtr<World>(f.world), &World::Resolve),
                             WeakPtr<Object>(), self);
        benchmark::DoNotOptimize(table.Get());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kRecords);
}
BENCHMARK(BM_LinkLevelConnections)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

void BM_DirectConnectLoop(benchmark::State& state) {
    const int32 kRecords = int32(state.range(0));
    Fixture& f = Get();
    for (auto _ : state) {
        SmartPtr<PortConnectionMgr> table;
        CreatePortConnectionMgr(table);
        const Symbol outName("OnUsed");
        const Symbol inName("Open");
        for (int32 i = 0; i < kRecords; ++i) {
            const SmartPtr<Node>& source = f.world->nodes[size_t(i)];
            const SmartPtr<Node>& target = f.world->nodes[size_t(i + 1)];
            PortDecl* out = nullptr;
            PortDecl* in = nullptr;
            if (FindOutPort(source->GetType(), outName, out) && FindInPort(target->GetType(), inName, in))
                table->Connect(WeakPtr<Object>(source), out, WeakPtr<Object>(target), in);
        }
        benchmark::DoNotOptimize(table.Get());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kRecords);
}
BENCHMARK(BM_DirectConnectLoop)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// The hand-built table: what a port table must at least do per connection
// (find both ports, keep the record where source and target find it).
struct HandConnection {
    Object* source;
    PortDecl* out;
    Object* target;
    PortDecl* in;
};

void BM_HandBuiltTable(benchmark::State& state) {
    const int32 kRecords = int32(state.range(0));
    Fixture& f = Get();
    for (auto _ : state) {
        std::vector<HandConnection> records;
        std::unordered_multimap<Object*, size_t> bySource;
        std::unordered_multimap<Object*, size_t> byTarget;
        const Symbol outName("OnUsed");
        const Symbol inName("Open");
        for (int32 i = 0; i < kRecords; ++i) {
            Node* source = f.world->nodes[size_t(i)].Get();
            Node* target = f.world->nodes[size_t(i + 1)].Get();
            PortDecl* out = nullptr;
            PortDecl* in = nullptr;
            if (!FindOutPort(source->GetType(), outName, out) || !FindInPort(target->GetType(), inName, in)) continue;
            records.push_back({source, out, target, in});
            bySource.emplace(source, records.size() - 1);
            byTarget.emplace(target, records.size() - 1);
        }
        benchmark::DoNotOptimize(records.data());
        benchmark::DoNotOptimize(bySource.size() + byTarget.size());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kRecords);
}
BENCHMARK(BM_HandBuiltTable)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

}  // namespace
