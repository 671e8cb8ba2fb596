#include "App/Frame/WorldSelfTests.h"

#include "App/Frame/FrameClock.h"
#include "App/System/TestRunner.h"
#include "Base/Timer.h"
#include "graphics/resources/Level.h"
#include "resources/ResourceMgr.h"
#include "types/ResourceBase.h"
#include "types/ObjectTypeRegistry.h"
#include "types/TypeList.h"
#include "world/Context.h"
#include "world/Entity.h"
#include "world/HandleCast.h"
#include "world/LevelInfo.h"
#include "world/LevelLoading.h"
#include "world/ObjectCreateArgs.h"

namespace {

// A server world with every manager, made by type.
bool MakeServerWorld(SmartPtr<Context>& world, SmartPtr<RegionMgr>& region) {
    world = HandleCast<Context>(Registry::Create(String("/NE/Types/Framework/ContextImpl")));
    region = HandleCast<RegionMgr>(Registry::Create(String("/NE/Types/Framework/RegionMgrImpl")));
    NS_TEST_CHECK(world && region);
    if (!world || !region) return false;
    world->SetRegionMgr(region);
    NS_TEST_CHECK(region->Init(WeakPtr<Context>(world), 2, RegionMgr::kInitAll));
    return true;
}

// A server world with every manager: entities created (one attached to
// another, one created by another), ticked, destroyed in two steps, and the
// world cleared.
class WorldLifeTest final : public Test {
public:
    WorldLifeTest() : Test("World") {}
    void Run() override {
        SmartPtr<Context> world;
        SmartPtr<RegionMgr> region;
        if (!MakeServerWorld(world, region)) return;
        region->SetStateFlags(RegionMgr::kStateEntityPasses, true);

        EntityCreateArgs args(Entity::GetTypeDesc(), Vector(1, 2, 3), Quaternion());
        args.mKind = 1;
        SmartPtr<Object> parent = region->CreateEntityHandle(args);
        args.mAttachParent = parent ? parent->GetSelf() : WeakPtr<Object>();
        args.mLocalPosition = Vector(0, 1, 0);
        SmartPtr<Object> child = region->CreateEntityHandle(args);
        args.mAttachParent.Reset();
        args.mCreator = parent ? parent->GetSelf() : WeakPtr<Object>();
        SmartPtr<Object> created = region->CreateEntityHandle(args);
        NS_TEST_CHECK(parent && child && created);
        NS_TEST_CHECK(region->GetEntityCount() == 3);
        if (Entity* attached = ObjectCast<Entity>(child.Get())) NS_TEST_CHECK(attached->IsAttached());

        for (int frame = 0; frame < 30; ++frame) region->UpdateServerFrame(1.0f / 30.0f);
        if (Entity* moved = ObjectCast<Entity>(parent.Get())) {
            moved->SetTransform(Vector(5, 0, 0), Quaternion(), Vector(), Vector());
            region->UpdateServerFrame(1.0f / 30.0f);
            NS_TEST_CHECK(moved->GetSimPosition().x == 5.0f);
        }

        region->DestroyObject(parent);
        NS_TEST_CHECK(region->GetEntityCount() == 3);
        region->UpdateServerFrame(1.0f / 30.0f);
        NS_TEST_CHECK(!parent && !created);
        NS_TEST_CHECK(child && region->GetEntityCount() == 1);

        world->Clear();
        NS_TEST_CHECK(!child);
        NS_TEST_CHECK(!world->GetPhysicsMgr());
    }
};

WorldLifeTest sWorldLifeTest;

// The smoke level loaded into a server world a slice per frame, each slice
// within the loading budget a server frame leaves: every object arrives and
// the level's root information becomes the region's.
class LevelLoadTest final : public Test {
public:
    LevelLoadTest() : Test("LevelLoad") {}
    void Run() override {
        TypeRes level;
        gResourceMgr->ResolveByPath(level, String("/Levels/Test/Smoke.level"), Level::GetTypeDesc());
        Level* resource = level.GetAs<Level>();
        if (resource && resource->GetState() != kResourceLoaded) resource->Load();
        NS_TEST_CHECK(resource && resource->GetState() == kResourceLoaded);
        if (!resource || resource->GetState() != kResourceLoaded) return;

        SmartPtr<Context> world;
        SmartPtr<RegionMgr> region;
        if (!MakeServerWorld(world, region)) return;

        LevelCreateMessage message;
        LevelCreateRequest request;
        request.mResource = level;
        request.mKind = 3;
        request.mScopeType = resource->GetScopeType();
        message.mRequests.PushBack(request);
        world->HandleCreateMessage(message);

        FrameClock clock;
        int frames = 0;
        while (world->IsLoading() && frames < 10000) {
            const Deadline deadline(float(clock.GetLoadingBudget(1.0 / 30.0, false)));
            world->AdvanceLoading(deadline.mTicks, false);
            ++frames;
        }
        NS_TEST_CHECK(!world->IsLoading());
        NS_TEST_CHECK(region->GetObjectCount() + region->GetEntityCount() > 0);
        // The level's information came in, and the prefab's and the
        // layer's files under their scopes.
        bool levelInfo = false;
        for (uint32 i = 0; i < region->GetObjectCount(); ++i) {
            WeakPtr<Object> object;
            region->GetObject(object, i);
            levelInfo |= ObjectCast<LevelInfo>(object.Get()) != nullptr;
        }
        bool prefabContent = false;
        bool layerContent = false;
        for (uint32 i = 0; i < region->GetEntityCount(); ++i) {
            WeakPtr<Object> entity;
            region->GetEntity(entity, i);
            if (!entity) continue;
            prefabContent |= entity->GetScope() == Symbol("/Prefab3/");
            layerContent |= entity->GetScope() == Symbol("/Layer1/");
        }
        NS_TEST_CHECK(levelInfo);
        NS_TEST_CHECK(prefabContent && layerContent);
        world->Clear();
    }
};

LevelLoadTest sLevelLoadTest;

}  // namespace

void AddWorldSelfTests(TypeList& list) {
    list.Tests.PushBack(&sWorldLifeTest);
    list.Tests.PushBack(&sLevelLoadTest);
}
