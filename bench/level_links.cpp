// Linking 10,000 stored level connections into a fresh port table: the
// engine's LinkLevelConnections (clear, resolve by name, connect) against a
// direct loop over the same objects calling FindOutPort, FindInPort and
// Connect (goal: within 1.5 times the loop). The world's name resolver is a
// flat table by instance number in both.
#include <benchmark/benchmark.h>

#include <vector>

#include "types/Object.h"
#include "types/ObjectType.h"
#include "types/PortConnectionMgr.h"
#include "types/Ports.h"
#include "types/ResourceBase.h"
#include "world/LevelConnection.h"
#include "world/LevelInfo.h"

namespace {

constexpr int32 kRecords = 10000;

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
        const int32 i = request.name.mIndex;
        if (request.name.mName == name && i >= 0 && i < int32(nodes.size())) *request.handle = WeakPtr<Object>(nodes[size_t(i)]);
    }
};

struct Fixture {
    SmartPtr<World> world = NewObject<World>(Object::GetTypeDesc());
    SmartPtr<LevelInfo> info = NewObject<LevelInfo>(LevelInfo::GetTypeDesc());
    SmartPtr<PortsDb> db = NewObject<PortsDb>(PortsDb::GetTypeDesc());

    Fixture() {
        NewObject<Node>(&gNodeType)->RegisterPorts();
        for (int32 i = 0; i <= kRecords; ++i) world->nodes.push_back(NewObject<Node>(&gNodeType));
        info->SetScope(Symbol("/L/"));
        db->SetState(kResourceLoaded);
        info->mPortsDbFile = WeakPtr<Object>(db);
        db->mConnections.Resize(size_t(kRecords));
        for (int32 i = 0; i < kRecords; ++i) {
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
    Fixture& f = Get();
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
BENCHMARK(BM_LinkLevelConnections)->Unit(benchmark::kMillisecond);

void BM_DirectConnectLoop(benchmark::State& state) {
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
BENCHMARK(BM_DirectConnectLoop)->Unit(benchmark::kMillisecond);

}  // namespace
