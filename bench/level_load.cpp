// A generated level of 1k, 10k and 100k entities loaded into a server world
// three ways: through the level-loading machines (HandleCreateMessage, then
// AdvanceLoading with 4 ms deadlines until done), through the region's
// one-call LoadResourceObjects, and by a hand loop that makes, reads, adds
// and registers each object itself without any of the loading code (the
// baseline). Reports the time per object, the worst overrun of a call past
// its deadline (milliseconds) and the number of calls.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>

#include "support/WorldModuleTypes.h"

#include "Base/RunEnv.h"
#include "Base/Timer.h"
#include "types/ObjectTypeRegistry.h"
#include "types/PropertyTextReader.h"
#include "world/ConnectivityMgr.h"
#include "graphics/resources/Level.h"
#include "types/ResourceBase.h"
#include "types/TypeList.h"
#include "world/ContextImpl.h"
#include "world/Entity.h"
#include "world/LevelLoading.h"
#include "world/RegionMgrImpl.h"

namespace {

// A level resource holding its generated instance list.
class BenchLevel : public Level {
    NS_DECLARE_CLASS(BenchLevel, Level)
public:
    const Array<ObjectRecord>& GetInstances() override { return mRecords; }
    Array<ObjectRecord> mRecords;
};

}  // namespace

inline ObjectType* BenchLevel::GetTypeDesc() {
    return TypeDeclDetail::MakeDescriptor<BenchLevel, false>("/Bench/Level/", "BenchLevel", &Level::GetTypeDesc);
}

namespace {

struct LoadBench {
    SmartPtr<ContextImpl> world;
    SmartPtr<RegionMgrImpl> region;
    SmartPtr<BenchLevel> level;

    int count;

    explicit LoadBench(int objects) : count(objects) {
        RegisterWorldModuleTypesOnce({BenchLevel::GetTypeDesc()});
        world = NewObject<ContextImpl>(ContextImpl::GetTypeDesc());
        region = NewObject<RegionMgrImpl>(RegionMgrImpl::GetTypeDesc());
        world->SetRegionMgr(region);
        region->Init(WeakPtr<Context>(world), 2, 0);
        level = NewObject<BenchLevel>(BenchLevel::GetTypeDesc());
        level->SetState(kResourceLoaded);
        for (int i = 0; i < count; ++i) {
            ObjectRecord record;
            record.type = Entity::GetTypeDesc();
            char text[96];
            std::snprintf(text, sizeof(text), "Position={%d,0,%d}\nMeshScale=1.5\n", i % 100, i / 100);
            record.text = String(text);
            record.scope = GetRootScope();
            record.instanceNumber = i;  // as a cooked level numbers its objects
            level->mRecords.PushBack(record);
        }
    }
    ~LoadBench() { world->Clear(); }
    TypeRes LevelRef() const {
        TypeRes ref;
        ref.Bind(level.GetNode(), BenchLevel::GetTypeDesc());
        return ref;
    }
};

void SetPerObject(benchmark::State& state, int count) {
    state.counters["per_object"] =
        benchmark::Counter(double(count), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_LoadThroughMachines(benchmark::State& state) {
    const int count = int(state.range(0));
    double worstOverrunMs = 0.0;
    int64 calls = 0;
    for (auto _ : state) {
        state.PauseTiming();
        LoadBench bench(count);
        LevelCreateMessage message;
        LevelCreateRequest request;
        request.mKind = 3;
        request.mResource = bench.LevelRef();
        message.mRequests.PushBack(request);
        state.ResumeTiming();
        bench.world->HandleCreateMessage(message);
        while (bench.world->IsLoading()) {
            const int64 deadline = GetTimerCounter() + SecondsToTicks(0.004);
            bench.world->AdvanceLoading(deadline, false);
            worstOverrunMs = std::max(worstOverrunMs, TicksToSeconds(std::max<int64>(0, GetTimerCounter() - deadline)) * 1000.0);
            ++calls;
        }
        state.PauseTiming();
        if (bench.region->GetEntityCount() != uint32(count)) state.SkipWithError("not every object loaded");
        bench.world->Clear();
        state.ResumeTiming();
    }
    state.counters["worst_overrun_ms"] = worstOverrunMs;
    state.counters["calls"] = double(calls) / double(state.iterations());
    SetPerObject(state, count);
}
BENCHMARK(BM_LoadThroughMachines)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_LoadResourceObjects(benchmark::State& state) {
    const int count = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        LoadBench bench(count);
        Array<SmartPtr<Object>> made;
        state.ResumeTiming();
        bench.region->LoadResourceObjects(bench.LevelRef(), made, String(), Matrix44());
        state.PauseTiming();
        if (made.Size() != uint32(count)) state.SkipWithError("not every object loaded");
        made.Clear();
        bench.world->Clear();
        state.ResumeTiming();
    }
    SetPerObject(state, count);
}
BENCHMARK(BM_LoadResourceObjects)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The baseline: each record made, named, read and placed by hand, with no
// loading machine, no result lists, no name sort and no registration order.
void BM_LoadByHandBaseline(benchmark::State& state) {
    const int count = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        LoadBench bench(count);
        Array<SmartPtr<Object>> made;
        made.Reserve(size_t(count));
        state.ResumeTiming();
        ConnectivityMgr* spatial = bench.world->GetConnectivityMgr();
        for (const ObjectRecord& record : bench.level->mRecords) {
            SmartPtr<Object> object;
            ObjectTypeRegistry::Get().CreateInstance(object, record.type);
            object->SetScope(record.scope);
            object->SetInstanceId(record.instanceNumber);
            PropertyTextReader reader;
            reader.Begin(record.text, 0, 3);
            SerializeObject(object.Get(), reader, true);
            reader.Finish();
            bench.region->AddObject(*object, 3, true);
            bench.region->RegisterObject(object);
            if (Entity* entity = ObjectCast<Entity>(object.Get())) {
                entity->ResetBounds();
                entity->mBoundsChanged = false;
                if (spatial) spatial->AddObject(entity->GetSelf(), 1);
            }
            made.PushBack(object);
        }
        state.PauseTiming();
        if (bench.region->GetEntityCount() != uint32(count)) state.SkipWithError("not every object loaded");
        made.Clear();
        bench.world->Clear();
        state.ResumeTiming();
    }
    SetPerObject(state, count);
}
BENCHMARK(BM_LoadByHandBaseline)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
