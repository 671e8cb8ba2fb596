// A server frame over a world of 20,000 entities of which 200 want a master
// update, against calling UpdateMaster on every entity; and rescheduling an
// entity between lists, counting the allocations it makes.
#include <benchmark/benchmark.h>

#include "support/WorldModuleTypes.h"

#include "Base/RunEnv.h"
#include "animation/AnimationModule.h"
#include "effects/EffectsModule.h"
#include "game/NpcModule.h"
#include "graphics/GraphicsModule.h"
#include "physics/PhysicsModule.h"
#include "session/SessionModule.h"
#include "types/ObjectTypeRegistry.h"
#include "types/TypeList.h"
#include "world/ContextImpl.h"
#include "world/Entity.h"
#include "world/HandleCast.h"
#include "world/RegionMgrImpl.h"
#include "world/WorldHeaps.h"
#include "world/WorldModule.h"

namespace {

constexpr int kEntityCount = 20000;
constexpr int kBusyCount = 200;

// An entity with a little work per master update; busy ones stay on the
// master list.
class BenchEntity : public Entity {
    NS_DECLARE_CLASS(BenchEntity, Entity)
public:
    BenchEntity() { mReplicationOverride = RO_ALWAYS; }
    bool WantsMasterUpdate() const override { return mBusy; }
    bool WantsReplicaUpdate() const override { return false; }
    void UpdateMaster(float dt) override { mClock += dt * mRate; }
    bool mBusy = false;
    float mClock = 0.0f;
    float mRate = 1.0f;
};

}  // namespace

inline ObjectType* BenchEntity::GetTypeDesc() {
    return TypeDeclDetail::MakeDescriptor<BenchEntity, false>("/Bench/World/", "BenchEntity", &Entity::GetTypeDesc);
}

namespace {

struct BenchWorld {
    SmartPtr<ContextImpl> world;
    SmartPtr<RegionMgrImpl> region;
    SmartPtr<Object> replication = NewObject<Object>(nullptr);
    Array<SmartPtr<BenchEntity>> entities;

    BenchWorld() {
        RegisterWorldModuleTypesOnce({BenchEntity::GetTypeDesc()});
        world = NewObject<ContextImpl>(ContextImpl::GetTypeDesc());
        region = NewObject<RegionMgrImpl>(RegionMgrImpl::GetTypeDesc());
        world->SetRegionMgr(region);
        region->Init(WeakPtr<Context>(world), 2, 0);
        region->SetNetManagers(WeakPtr<Object>(replication), WeakPtr<Object>());
        region->SetStateFlags(RegionMgr::kStateEntityPasses, true);
        for (int i = 0; i < kEntityCount; ++i) {
            EntityCreateArgs args(BenchEntity::GetTypeDesc(), Vector(float(i), 0, 0), Quaternion());
            entities.PushBack(HandleCast<BenchEntity>(region->CreateEntityHandle(args)));
        }
        for (int i = 0; i < kEntityCount; i += kEntityCount / kBusyCount) {
            entities[i]->mBusy = true;
            region->QueueUpdateReschedule(entities[i]->GetSelf(), true);
        }
        // Past the ease-in, with every placed entity settled.
        for (int i = 0; i < 25; ++i) region->UpdateServerFrame(1.0f / 60.0f);
    }
    ~BenchWorld() {
        entities.Clear();
        world->Clear();
    }
};

void BM_ServerFrame(benchmark::State& state) {
    BenchWorld bench;
    for (auto _ : state) bench.region->UpdateServerFrame(1.0f / 60.0f);
    state.counters["scheduled"] = double(bench.region->GetScheduledCount(RegionMgrImpl::kListMaster));
}
BENCHMARK(BM_ServerFrame)->Unit(benchmark::kMicrosecond);

void BM_UpdateMasterOnEveryEntity(benchmark::State& state) {
    BenchWorld bench;
    for (auto _ : state) {
        for (const SmartPtr<Object>& handle : bench.region->GetEntityRange())
            static_cast<Entity*>(handle.Get())->UpdateMaster(1.0f / 60.0f);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_UpdateMasterOnEveryEntity)->Unit(benchmark::kMicrosecond);

// Leaving and joining a list once it has free nodes: the allocations made on
// the lists' heap are counted (expected 0).
void BM_RescheduleWithFreeNodes(benchmark::State& state) {
    BenchWorld bench;
    Entity& entity = *bench.entities[1];
    bench.region->ScheduleUpdate(RegionMgrImpl::kListReplica, entity);  // the list's first block
    bench.region->UnscheduleUpdate(RegionMgrImpl::kListReplica, entity);
    const size_t before = gHeapFramework.mLiveAllocs;
    const uint64 allocsBefore = gHeapFramework.mTotalAllocs;
    for (auto _ : state) {
        bench.region->ScheduleUpdate(RegionMgrImpl::kListReplica, entity);
        bench.region->UnscheduleUpdate(RegionMgrImpl::kListReplica, entity);
    }
    state.counters["allocations"] = double(gHeapFramework.mTotalAllocs - allocsBefore);
    state.counters["live_blocks_added"] = double(gHeapFramework.mLiveAllocs - before);
}
BENCHMARK(BM_RescheduleWithFreeNodes);

}  // namespace
