// A generated level of 10,000 entities loaded into a server world two ways:
// through the level-loading machines (HandleCreateMessage, then
// AdvanceLoading with 4 ms deadlines until done) and through the region's
// one-call LoadResourceObjects. Reports the worst overrun of a call past its
// deadline (milliseconds) and the number of calls.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>

#include "support/WorldModuleTypes.h"

#include "Base/RunEnv.h"
#include "Base/Timer.h"
#include "types/ObjectTypeRegistry.h"
#include "graphics/resources/Level.h"
#include "types/ResourceBase.h"
#include "types/TypeList.h"
#include "world/ContextImpl.h"
#include "world/Entity.h"
#include "world/LevelLoading.h"
#include "world/RegionMgrImpl.h"

namespace {

constexpr int kObjectCount = 10000;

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

    LoadBench() {
        RegisterWorldModuleTypesOnce({BenchLevel::GetTypeDesc()});
        world = NewObject<ContextImpl>(ContextImpl::GetTypeDesc());
        region = NewObject<RegionMgrImpl>(RegionMgrImpl::GetTypeDesc());
        world->SetRegionMgr(region);
        region->Init(WeakPtr<Context>(world), 2, 0);
        level = NewObject<BenchLevel>(BenchLevel::GetTypeDesc());
        level->SetState(kResourceLoaded);
        for (int i = 0; i < kObjectCount; ++i) {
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

void BM_LoadThroughMachines(benchmark::State& state) {
    double worstOverrunMs = 0.0;
    int64 calls = 0;
    for (auto _ : state) {
        state.PauseTiming();
        LoadBench bench;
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
        if (bench.region->GetEntityCount() != uint32(kObjectCount)) state.SkipWithError("not every object loaded");
        bench.world->Clear();
        state.ResumeTiming();
    }
    state.counters["worst_overrun_ms"] = worstOverrunMs;
    state.counters["calls"] = double(calls) / double(state.iterations());
}
BENCHMARK(BM_LoadThroughMachines)->Unit(benchmark::kMillisecond);

void BM_LoadResourceObjects(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        LoadBench bench;
        Array<SmartPtr<Object>> made;
        state.ResumeTiming();
        bench.region->LoadResourceObjects(bench.LevelRef(), made, String(), Matrix44());
        state.PauseTiming();
        if (made.Size() != uint32(kObjectCount)) state.SkipWithError("not every object loaded");
        made.Clear();
        bench.world->Clear();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_LoadResourceObjects)->Unit(benchmark::kMillisecond);

}  // namespace
