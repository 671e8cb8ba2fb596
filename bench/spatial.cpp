// The spatial database against the plain ways of answering the same
// questions:
//   - Update with 1k, 10k and 100k moving entities in a 64-room layout (5%
//     crossing a room each frame), against re-placing every entity every
//     frame through the manager and against a hand loop over the room boxes
//     that shares no code with it (ns_per_mover is printed for each size);
//   - CollectInVolume over 20,000 static members with a view that sees about
//     2% of them, against testing every member's box (tree build statistics
//     are reported as counters);
//   - ZoningBsp::QueryBox on a 4,096-leaf tree, against testing every leaf.
#include <benchmark/benchmark.h>

#include <vector>

#include "support/WorldModuleTypes.h"

#include "Base/RunEnv.h"
#include "connectivity/ConnectivityMgrImpl.h"
#include "connectivity/ZoningBsp.h"
#include "connectivity/ZoningLayout.h"
#include "world/Entity.h"
#include "types/ObjectTypeRegistry.h"
#include "types/TypeList.h"

namespace {

// An entity that fills its spatial record from plain members; with polygons
// it registers as a zone.
class BenchSpatialEntity : public Entity {
    NS_DECLARE_CLASS(BenchSpatialEntity, Entity)
public:
    void UpdateRenderObject(DrawDesc* desc, uint32 mask) override {
        SceneObject* r = static_cast<SceneObject*>(desc);
        if (mask & 1) {
            r->mMin = mBox.mMin;
            r->mMax = mBox.mMax;
        }
        if (mask & 2) r->mFlags = (r->mFlags & SceneObject::kStatic) | 2u;
        if (mZone && (mask & 4)) mMgr->SetZonePortals(GetSelf(), Array<ConvexPolygon>(), 1.0f, TypeRes(), 1);
    }
    ConnectivityMgr* mMgr = nullptr;
    Box mBox;
    bool mZone = false;
};

}  // namespace

inline ObjectType* BenchSpatialEntity::GetTypeDesc() {
    return TypeDeclDetail::MakeDescriptor<BenchSpatialEntity, false>("/Bench/Spatial/", "BenchSpatialEntity",
                                                                     &Entity::GetTypeDesc);
}

namespace {

void RegisterOnce() {
    static bool registered = false;
    if (registered) return;
    registered = true;
    SetStrippedInstallationForTesting(1);
    TypeList list;
    AddWorldModuleTypes(list);
    list.AddType(BenchSpatialEntity::GetTypeDesc());
    ObjectTypeRegistry::Get().RegisterTypes(list);
    list.Release();
    ObjectTypeRegistry::Get().Init();
}

Box RoomBox(int x, int z) { return Box(Vector(10.0f * x, 0, 10.0f * z, 0), Vector(10.0f * x + 10, 4, 10.0f * z + 10, 0)); }

struct Layout {
    SmartPtr<ConnectivityMgrImpl> mgr;
    Array<SmartPtr<BenchSpatialEntity>> zones;
    Array<SmartPtr<BenchSpatialEntity>> members;

    Layout() {
        RegisterOnce();
        mgr = NewObject<ConnectivityMgrImpl>(ConnectivityMgrImpl::GetTypeDesc());
    }
    ~Layout() {
        for (auto& m : members) mgr->RemoveObject(m->GetSelf());
        for (auto& z : zones) mgr->RemoveObject(z->GetSelf());
    }
    SmartPtr<BenchSpatialEntity> Add(const Box& box, bool zone) {
        SmartPtr<BenchSpatialEntity> e = NewObject<BenchSpatialEntity>(BenchSpatialEntity::GetTypeDesc());
        e->mMgr = mgr.Get();
        e->mBox = box;
        e->mZone = zone;
        (zone ? zones : members).PushBack(e);
        mgr->AddObject(e->GetSelf(), 7);
        return e;
    }
};

// Movers (1k, 10k or 100k) in 8 x 8 rooms; each frame every mover drifts a
// little and every twentieth one (a different set each frame) jumps to the
// next room.
struct MoverWorld : Layout {
    uint32 frame = 0;
    explicit MoverWorld(int movers) {
        for (int x = 0; x < 8; ++x)
            for (int z = 0; z < 8; ++z) Add(RoomBox(x, z), true);
        for (int i = 0; i < movers; ++i) {
            const int room = i % 64;
            const Vector c(10.0f * (room % 8) + 5.0f, 1.0f, 10.0f * (room / 8) + 5.0f, 0);
            Add(Box(c - Vector(0.3f, 0.3f, 0.3f, 0), c + Vector(0.3f, 0.3f, 0.3f, 0)), false);
        }
        mgr->Update(3);
    }
    void Move() {
        ++frame;
        const float drift = (frame & 1) ? 0.01f : -0.01f;
        for (uint32 i = 0; i < members.Size(); ++i) {
            BenchSpatialEntity& e = *members[i];
            Vector offset(drift, 0, 0, 0);
            if ((i + frame) % 20 == 0) offset = Vector(e.mBox.mMin.x > 70.0f ? -70.0f : 10.0f, 0, 0, 0);
            e.mBox = Box(e.mBox.mMin + offset, e.mBox.mMax + offset);
        }
    }
};

void SetMoverCounters(benchmark::State& state, size_t movers) {
    state.SetItemsProcessed(state.iterations() * int64_t(movers));
    // Cost of one mover's re-zoning, in nanoseconds.
    state.counters["ns_per_mover"] =
        benchmark::Counter(double(state.iterations()) * double(movers), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_SpatialUpdateMovers(benchmark::State& state) {
    MoverWorld w(int(state.range(0)));
    for (auto _ : state) {
        w.Move();
        for (auto& e : w.members) w.mgr->AddObject(e->GetSelf(), ConnectivityMgr::kBoundsChanged);
        w.mgr->Update(ConnectivityMgr::kUpdateZoning);
    }
    SetMoverCounters(state, w.members.Size());
}
BENCHMARK(BM_SpatialUpdateMovers)->Arg(1000)->Arg(10000)->Arg(100000);

// The same zone search through the manager for every mover, every frame.
void BM_SpatialReplaceEveryMover(benchmark::State& state) {
    MoverWorld w(int(state.range(0)));
    Array<WeakPtr<Object>> zones;
    for (auto _ : state) {
        w.Move();
        for (auto& e : w.members) {
            const Box box(e->mBox.mMin - Vector(0.5f, 0.05f, 0.5f, 0), e->mBox.mMax + Vector(0.5f, 0.5f, 0.5f, 0));
            w.mgr->FindZonesInBox(box, zones, nullptr);
            w.mgr->SelectPrimaryZone(zones, e->mBox.GetCenter());
            benchmark::DoNotOptimize(zones.Data());
        }
    }
    SetMoverCounters(state, w.members.Size());
}
BENCHMARK(BM_SpatialReplaceEveryMover)->Arg(1000)->Arg(10000)->Arg(100000);

// The baseline that shares no code with the manager: every frame the room
// member lists are made again from scratch: every mover's grown box is tested
// against every room's box by hand, the mover joins the list of each room it
// touches, and the room whose centre is nearest to its centre is its first.
void BM_SpatialPlaceEveryMoverByHand(benchmark::State& state) {
    MoverWorld w(int(state.range(0)));
    struct HandRoom {
        float minX, minY, minZ, maxX, maxY, maxZ, cx, cz;
    };
    std::vector<HandRoom> rooms;
    for (auto& z : w.zones) {
        const Box& b = z->mBox;
        rooms.push_back({b.mMin.x, b.mMin.y, b.mMin.z, b.mMax.x, b.mMax.y, b.mMax.z, 0.5f * (b.mMin.x + b.mMax.x),
                         0.5f * (b.mMin.z + b.mMax.z)});
    }
    std::vector<std::vector<uint32>> roomMembers(rooms.size());
    std::vector<uint32> primary(w.members.Size());
    for (auto _ : state) {
        w.Move();
        for (auto& list : roomMembers) list.clear();
        for (size_t m = 0; m < w.members.Size(); ++m) {
            const Box& b = w.members[m]->mBox;
            const float lx = b.mMin.x - 0.5f, ly = b.mMin.y - 0.05f, lz = b.mMin.z - 0.5f;
            const float hx = b.mMax.x + 0.5f, hy = b.mMax.y + 0.5f, hz = b.mMax.z + 0.5f;
            const float cx = 0.5f * (b.mMin.x + b.mMax.x), cz = 0.5f * (b.mMin.z + b.mMax.z);
            uint32 best = ~0u;
            float bestDist = 0.0f;
            for (uint32 r = 0; r < rooms.size(); ++r) {
                const HandRoom& room = rooms[r];
                if (lx > room.maxX || room.minX > hx || ly > room.maxY || room.minY > hy || lz > room.maxZ ||
                    room.minZ > hz)
                    continue;
                roomMembers[r].push_back(uint32(m));
                const float dx = room.cx - cx, dz = room.cz - cz, dist = dx * dx + dz * dz;
                if (best == ~0u || dist < bestDist) best = r, bestDist = dist;
            }
            primary[m] = best;
        }
        benchmark::DoNotOptimize(primary.data());
        benchmark::DoNotOptimize(roomMembers.data());
    }
    SetMoverCounters(state, w.members.Size());
}
BENCHMARK(BM_SpatialPlaceEveryMoverByHand)->Arg(1000)->Arg(10000)->Arg(100000);

// 20,000 static members spread over one 1000 x 1000 zone; the view box
// covers about 2% of the area.
struct StaticWorld : Layout {
    ConvexVolume view;
    StaticWorld() {
        Add(Box(Vector(0, 0, 0, 0), Vector(1000, 10, 1000, 0)), true);
        for (int i = 0; i < 20000; ++i) {
            const float x = float((i * 7919) % 1000), z = float((i * 104729 / 1000) % 1000);
            SmartPtr<BenchSpatialEntity> e = Add(Box(Vector(x, 1, z, 0), Vector(x + 1, 2, z + 1, 0)), false);
            mgr->MakeStatic(e->GetSelf());
        }
        mgr->Update(3);
        view = ConvexVolume(Box(Vector(400, 0, 400, 0), Vector(541, 10, 541, 0)));
    }
};

void BM_SpatialCollectInVolume(benchmark::State& state) {
    StaticWorld w;
    Array<Object*> out;
    const WeakPtr<Object> zone = w.zones[0]->GetSelf();
    for (auto _ : state) {
        w.mgr->CollectInVolume(out, zone, w.view, 1, 1, Vector(0, 0, 0, 0));
        benchmark::DoNotOptimize(out.Data());
    }
    const TreeBuildStats* stats = w.mgr->GetTreeBuildStats();
    state.counters["found"] = double(out.Size());
    state.counters["tree_builds"] = double(stats->mBuilds);
    state.counters["tree_build_ticks"] = double(stats->mTotalTicks);
    state.counters["longest_build_ticks"] = double(stats->mLongestTicks);
}
BENCHMARK(BM_SpatialCollectInVolume);

void BM_SpatialTestEveryMember(benchmark::State& state) {
    StaticWorld w;
    Array<Object*> out;
    for (auto _ : state) {
        out.Clear();
        for (auto& e : w.members)
            if (w.view.IntersectsBox(e->mBox)) out.PushBack(e.Get());
        benchmark::DoNotOptimize(out.Data());
    }
    state.counters["found"] = double(out.Size());
}
BENCHMARK(BM_SpatialTestEveryMember);

// 64 x 64 box rooms: 4,096 leaves; a query box of about one room.
struct TreeWorld {
    ZoningBsp tree;
    Array<Box> queries;
    TreeWorld() {
        Array<Box> rooms;
        for (int x = 0; x < 64; ++x)
            for (int z = 0; z < 64; ++z) rooms.PushBack(RoomBox(x, z));
        BuildBoxRoomTree(tree, rooms);
        for (int i = 0; i < 256; ++i) {
            const float x = float((i * 37) % 630) + 0.5f, z = float((i * 91) % 630) + 0.5f;
            queries.PushBack(Box(Vector(x, 1, z, 0), Vector(x + 8, 2, z + 8, 0)));
        }
    }
};

void BM_ZoningTreeQueryBox(benchmark::State& state) {
    TreeWorld w;
    Array<uint32> clusters;
    uint32 q = 0;
    for (auto _ : state) {
        w.tree.QueryBox(clusters, w.queries[q++ & 255]);
        benchmark::DoNotOptimize(clusters.Data());
    }
}
BENCHMARK(BM_ZoningTreeQueryBox);

void BM_ZoningTreeTestEveryLeaf(benchmark::State& state) {
    TreeWorld w;
    Array<uint32> clusters;
    uint32 q = 0;
    for (auto _ : state) {
        clusters.Clear();
        const Box& box = w.queries[q++ & 255];
        for (ZoningBspLeaf& leaf : w.tree.mLeaves)
            if (leaf.pv.IntersectsBox(box)) clusters.PushBack(uint32(leaf.clusterIndex));
        benchmark::DoNotOptimize(clusters.Data());
    }
}
BENCHMARK(BM_ZoningTreeTestEveryLeaf);

}  // namespace
