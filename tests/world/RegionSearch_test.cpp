#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

#include "cinematics/Cinematic.h"
#include "script/bindings/Bindings.h"
#include "script/machine/lauxlib.h"
#include "script/machine/lua.h"
#include "support/FileEnvironment.h"
#include "support/RegionPeersFixture.h"
#include "support/WorldRegistry.h"
#include "types/Ports.h"
#include "physics/PhysicsObject.h"
#include "world/ConnectivityMgr.h"
#include "world/LevelInfo.h"
#include "world/NullGameRules.h"
#include "world/PlayerSpawn.h"
#include "world/Zone.h"

namespace {

// A spatial database that answers one zone for every entity (none when
// empty) and a fixed zone list.
class FakeZones : public ConnectivityMgr {
    NS_DECLARE_CLASS(FakeZones, ConnectivityMgr)
public:
    FakeZones() = default;
    void GetZone(WeakPtr<Object>& out, const WeakPtr<Object>&) override { out = mZoneOfEveryone; }
    void GetZoneList(Array<WeakPtr<Object>>& out) override { out = mZones; }
    WeakPtr<Object> mZoneOfEveryone;
    Array<WeakPtr<Object>> mZones;
};

// Game rules whose spawn of a player changes the avatar's view.
class SpawningRules : public NullGameRules {
    NS_DECLARE_CLASS(SpawningRules, NullGameRules)
public:
    SpawningRules() = default;
    int32 GetReplicationRole() const override { return 1; }
    void SpawnPlayer(const SmartPtr<Object>& player) override {
        mSpawned.push_back(player.Get());
        WeakPtr<Object> avatar;
        GetPlayerLink(player.Get())->GetAvatar(avatar);
        if (FakeAvatar* fake = ObjectCast<FakeAvatar>(avatar.Get())) fake->mPostProcess.mParameters[0] = 99.0f;
    }
    std::vector<Object*> mSpawned;
};

// A plain object of the region (not an entity).
class RegionSearchMarker : public Object {
    NS_DECLARE_CLASS(RegionSearchMarker, Object)
public:
    RegionSearchMarker() = default;
    int32 GetReplicationRole() const override { return 1; }
};

// Stand-ins for the physics ragdoll and the game's emplacement, found by the
// region under their paths.
class SearchRagdoll : public Entity {
    NS_DECLARE_CLASS(SearchRagdoll, Entity)
public:
    SearchRagdoll() = default;
};
class SearchEmplacement : public Entity {
    NS_DECLARE_CLASS(SearchEmplacement, Entity)
public:
    SearchEmplacement() = default;
};
// A physics object the world's physics manager ticks.
class TickedPhysicsObject : public PhysicsObject {
    NS_DECLARE_CLASS(TickedPhysicsObject, PhysicsObject)
public:
    TickedPhysicsObject() = default;
    bool WantsUpdate() override { return true; }
    void Update(float) override {}
    void ResolveAttachments(Array<WeakPtr<Object>>&) override {}
    void DebugDraw(void*) override {}
};
// A zone that is a backdrop from the start.
class SkyZone : public Zone {
    NS_DECLARE_CLASS(SkyZone, Zone)
public:
    SkyZone() { za.mBackDrop = true; }
};

}  // namespace

inline ObjectType* SearchRagdoll::GetTypeDesc() {
    return TypeDeclDetail::MakeDescriptor<SearchRagdoll, false>("/NE/Types/Physics/", "Ragdoll", &Entity::GetTypeDesc);
}
inline ObjectType* SearchEmplacement::GetTypeDesc() {
    return TypeDeclDetail::MakeDescriptor<SearchEmplacement, false>("/NE/Types/Game/", "Emplacement",
                                                                    &Entity::GetTypeDesc);
}
inline ObjectType* SkyZone::GetTypeDesc() {
    return TypeDeclDetail::MakeDescriptor<SkyZone, false>("/Tests/World/", "SkyZone", &Zone::GetTypeDesc);
}
inline ObjectType* TickedPhysicsObject::GetTypeDesc() {
    return TypeDeclDetail::MakeDescriptor<TickedPhysicsObject, false>("/Tests/World/", "TickedPhysicsObject",
                                                                      &PhysicsObject::GetTypeDesc);
}
inline ObjectType* RegionSearchMarker::GetTypeDesc() {
    return TypeDeclDetail::MakeDescriptor<RegionSearchMarker, false>("/Tests/World/", "Marker", &Object::GetTypeDesc);
}
inline ObjectType* FakeZones::GetTypeDesc() {
    return TypeDeclDetail::MakeDescriptor<FakeZones, false>("/Tests/World/", "FakeZones",
                                                            &ConnectivityMgr::GetTypeDesc);
}
inline ObjectType* SpawningRules::GetTypeDesc() {
    return TypeDeclDetail::MakeDescriptor<SpawningRules, false>("/Tests/World/", "SpawningRules",
                                                                &NullGameRules::GetTypeDesc);
}

namespace {

class SearchEnvironment : public WorldRegistryEnvironment {
    void AddMoreTypes(TypeList& list) override {
        AddRecordingWorldTypes(list);
        AddRegionPeerTypes(list);
        list.AddType(GameRules::GetTypeDesc());
        list.AddType(NullGameRules::GetTypeDesc());
        list.AddType(SpawningRules::GetTypeDesc());
        list.AddType(FakeZones::GetTypeDesc());
        list.AddType(RegionSearchMarker::GetTypeDesc());
        list.AddType(Cinematic::GetTypeDesc());
        list.AddType(SearchRagdoll::GetTypeDesc());
        list.AddType(SearchEmplacement::GetTypeDesc());
        list.AddType(SkyZone::GetTypeDesc());
        list.AddType(TickedPhysicsObject::GetTypeDesc());
    }
};

[[maybe_unused]] ::testing::Environment* const gRegionSearchEnvironment = AddFileEnvironment(new SearchEnvironment);

class RegionSearch : public RegionPeersFixture {
protected:
    SmartPtr<FakeCrate> Crate(const Vector& at, const char* tag = "", Symbol scope = Symbol()) {
        EntityCreateArgs args(FakeCrate::GetTypeDesc(), at, Quaternion());
        args.mScope = scope;
        SmartPtr<FakeCrate> crate = HandleCast<FakeCrate>(mRegion->CreateEntityHandle(args));
        EXPECT_TRUE(crate);
        crate->mTag = Symbol(tag);
        return crate;
    }
    SmartPtr<FakeAvatar> Avatar(const Vector& at, int32 health) {
        SmartPtr<FakeAvatar> avatar = Spawn<FakeAvatar>(at);
        avatar->mHealth = health;
        return avatar;
    }
    SmartPtr<PlayerSpawn> SpawnPoint(const Vector& at, bool enabled) {
        SmartPtr<PlayerSpawn> spawn = Spawn<PlayerSpawn>(at);
        EXPECT_TRUE(spawn);
        if (!enabled) spawn->Disable();
        return spawn;
    }
    template <class List>
    static std::vector<Object*> Objects(const List& list) {
        std::vector<Object*> out;
        for (const auto& handle : list) out.push_back(handle.Get());
        return out;
    }
};

TEST_F(RegionSearch, EverySearchLeavesOutObjectsBeingDestroyed) {
    Make(2);
    const Symbol scope("/Pit/");
    SmartPtr<FakeCrate> kept = Crate(Vector(1, 0, 0), "loot", scope);
    SmartPtr<FakeCrate> doomed = Crate(Vector(1, 0, 0), "loot", scope);
    SmartPtr<FakeAvatar> keptAvatar = Avatar(Vector(1, 0, 0), 10);
    SmartPtr<FakeAvatar> doomedAvatar = Avatar(Vector(1, 0, 0), 10);
    SmartPtr<Object> keptObject = mRegion->CreateObjectHandle(ObjectCreateArgs(RegionSearchMarker::GetTypeDesc(), scope));
    SmartPtr<Object> doomedObject = mRegion->CreateObjectHandle(ObjectCreateArgs(RegionSearchMarker::GetTypeDesc(), scope));
    mRegion->DestroyObject(doomed);
    mRegion->DestroyObject(doomedAvatar);
    mRegion->DestroyObject(doomedObject);
    ASSERT_TRUE(doomed && doomedAvatar && doomedObject) << "marked, not yet flushed";

    const std::vector<Object*> crate = {kept.Get()};
    EXPECT_EQ(Objects(mRegion->FindAll(FakeCrate::GetTypeDesc(), Vector(), 0.0f, 5.0f)), crate);
    EXPECT_EQ(Objects(mRegion->FindAll(FakeAvatar::GetTypeDesc(), Vector(), 0.0f, 5.0f)),
              std::vector<Object*>{keptAvatar.Get()});
    EXPECT_EQ(Objects(mRegion->FindTagged(Symbol("loot"))), crate);
    EXPECT_EQ(Objects(mRegion->FindInScope(scope, FakeCrate::GetTypeDesc())), crate);
    EXPECT_EQ(Objects(mRegion->FindAllObjects(RegionSearchMarker::GetTypeDesc())), std::vector<Object*>{keptObject.Get()});
    Array<SmartPtr<Object>> byName;
    mRegion->FindObjectsByName(String("Pit"), byName);
    EXPECT_EQ(Objects(byName), (std::vector<Object*>{keptObject.Get(), kept.Get()})) << "objects, then entities";
    Array<SmartPtr<Object>> ofType;
    EXPECT_EQ(mRegion->FindAllOfType(ofType, FakeCrate::GetTypeDesc()), 1u);
    EXPECT_EQ(Objects(ofType), crate);
}

TEST_F(RegionSearch, FindAllKeepsTheDistanceBandAndOnlyLivingAvatars) {
    Make(2);
    SmartPtr<FakeCrate> near = Crate(Vector(0, 3, 4));  // 5 away
    SmartPtr<FakeCrate> far = Crate(Vector(10, 0, 0));
    SmartPtr<FakeCrate> lost = Crate(Vector(std::numeric_limits<float>::quiet_NaN(), 0, 0));
    SmartPtr<FakeAvatar> living = Avatar(Vector(5, 0, 0), 1);
    SmartPtr<FakeAvatar> dead = Avatar(Vector(5, 0, 0), 0);
    struct Case {
        const char* name;
        const ObjectType* type;
        float minimum, maximum;
        std::vector<Object*> expected;
    };
    const Case cases[] = {
        {"inclusive band of crates", FakeCrate::GetTypeDesc(), 5.0f, 10.0f, {near.Get(), far.Get()}},
        {"band closed below", FakeCrate::GetTypeDesc(), 5.01f, 10.0f, {far.Get()}},
        {"minimum above maximum", FakeCrate::GetTypeDesc(), 10.0f, 5.0f, {}},
        {"a NaN distance never qualifies", FakeCrate::GetTypeDesc(), 0.0f, std::numeric_limits<float>::infinity(),
         {near.Get(), far.Get()}},
        {"any entity, dead avatars too", nullptr, 5.0f, 5.0f, {near.Get(), living.Get(), dead.Get()}},
        {"avatars: only the living", BaseAvatar::GetTypeDesc(), 0.0f, 100.0f, {living.Get()}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Objects(mRegion->FindAll(c.type, Vector(), c.minimum, c.maximum)), c.expected) << c.name;
}

TEST_F(RegionSearch, ObjectSearchesAndEntitySearchesStayApart) {
    Make(2);
    SmartPtr<FakeCrate> crate = Crate(Vector());
    SmartPtr<Object> player = mRegion->CreateObjectHandle(ObjectCreateArgs(RegionSearchMarker::GetTypeDesc()));
    EXPECT_EQ(Objects(mRegion->FindAllObjects(Object::GetTypeDesc())), std::vector<Object*>{player.Get()});
    EXPECT_TRUE(mRegion->FindAllObjects(nullptr).IsEmpty());
    Array<SmartPtr<Object>> found;
    found.PushBack(player);  // appended to, not replaced
    EXPECT_EQ(mRegion->FindAllOfType(found, Object::GetTypeDesc()), 2u);
    EXPECT_EQ(Objects(found), (std::vector<Object*>{player.Get(), crate.Get()}));
}

TEST_F(RegionSearch, RaycastAnswersTheEntityItMeetsAndClearsItsAnswerFirst) {
    Make(2);
    SmartPtr<FakeRanges> ranges = NewObject<FakeRanges>(FakeRanges::GetTypeDesc());
    mWorld->SetRangeSearchingSrvc(ranges);
    SmartPtr<FakeCrate> shooter = Crate(Vector());
    SmartPtr<FakeCrate> wall = Crate(Vector(5, 0, 0));

    SmartPtr<Object> hit = wall;
    Vector where;
    EXPECT_FALSE(mRegion->Raycast(Vector(), Vector(10, 0, 0), shooter->GetSelf(), hit, where));
    EXPECT_FALSE(hit) << "cleared even when nothing is met";
    EXPECT_EQ(ranges->mLastIgnore.Get(), shooter.Get());

    ranges->mWall = wall->GetSelf();
    EXPECT_TRUE(mRegion->Raycast(Vector(), Vector(10, 0, 0), shooter->GetSelf(), hit, where));
    EXPECT_EQ(hit.Get(), wall.Get());
    EXPECT_EQ(mRegion->RaycastEntity(Vector(), Vector(10, 0, 0), WeakPtr<Object>()).Get(), wall.Get());
}

TEST_F(RegionSearch, PlayerSpawnsByModeAcceptedTypeAndOccupation) {
    Make(2);
    SmartPtr<PlayerSpawn> enabled = SpawnPoint(Vector(0, 0, 0), true);
    SmartPtr<PlayerSpawn> disabled = SpawnPoint(Vector(100, 0, 0), false);
    SmartPtr<PlayerSpawn> picky = SpawnPoint(Vector(200, 0, 0), true);
    picky->mAcceptType.SetUnresolved(FakeAvatar::GetTypeDesc());
    struct Case {
        const char* name;
        int32 mode;
        const ObjectType* required;
        std::vector<Object*> expected;
    };
    const Case cases[] = {
        {"enabled", 0, nullptr, {enabled.Get(), picky.Get()}},
        {"disabled", 1, nullptr, {disabled.Get()}},
        {"all", 2, nullptr, {enabled.Get(), disabled.Get(), picky.Get()}},
        {"unknown mode", 3, nullptr, {}},
        {"an avatar type the picky spawn accepts", 2, FakeAvatar::GetTypeDesc(),
         {enabled.Get(), disabled.Get(), picky.Get()}},
        {"a type it does not accept", 2, BaseAvatar::GetTypeDesc(), {enabled.Get(), disabled.Get()}},
    };
    for (const Case& c : cases) {
        Array<SmartPtr<Object>> found;
        mRegion->GetPlayerSpawns(found, c.required, c.mode, false);
        EXPECT_EQ(Objects(found), c.expected) << c.name;
    }

    // A player's avatar 3.9 from one spawn occupies it; 4.1 from another does not.
    AddPlayer(false, Vector(3.9f, 0, 0));
    AddPlayer(false, Vector(104.1f, 0, 0));
    Array<SmartPtr<Object>> free;
    mRegion->GetPlayerSpawns(free, nullptr, 2, true);
    EXPECT_EQ(Objects(free), (std::vector<Object*>{disabled.Get(), picky.Get()}));
}

TEST_F(RegionSearch, TheEntityZoneFallsBackToTheLastThenTheNearestZone) {
    Make(2);
    SmartPtr<FakeZones> zones = NewObject<FakeZones>(FakeZones::GetTypeDesc());
    mWorld->SetConnectivityMgr(zones);
    SmartPtr<Zone> westZone = Spawn<Zone>(Vector(-10, 0, 0));
    SmartPtr<Zone> eastZone = Spawn<Zone>(Vector(10, 0, 0));
    SmartPtr<Zone> inside = Spawn<Zone>(Vector(0, 50, 0));
    SmartPtr<FakeCrate> crate = Crate(Vector(8, 0, 0));
    zones->mZones.PushBack(westZone->GetSelf());
    zones->mZones.PushBack(eastZone->GetSelf());

    EXPECT_EQ(mRegion->GetEntityZone(crate->GetSelf()), eastZone.Get()) << "no zone known: the nearest";
    zones->mZoneOfEveryone = inside->GetSelf();
    EXPECT_EQ(mRegion->GetEntityZone(crate->GetSelf()), inside.Get()) << "the zone it is in";
    zones->mZoneOfEveryone.Reset();
    EXPECT_EQ(mRegion->GetEntityZone(crate->GetSelf()), inside.Get()) << "outside every zone: the last one";
    mRegion->DestroyObject(inside);
    mRegion->FlushDestroyedObjects();
    EXPECT_EQ(mRegion->GetEntityZone(crate->GetSelf()), eastZone.Get()) << "the last one died: the nearest again";
}

void* RegionSearchScriptAllocate(void*, void* ptr, size_t, size_t size) {
    if (size == 0) {
        std::free(ptr);
        return nullptr;
    }
    return std::realloc(ptr, size);
}

// What a script gets from gRegion:GetAvatars(), in its order.
std::vector<Object*> RegionSearchScriptAvatars(const SmartPtr<RegionMgrImpl>& region) {
    std::vector<Object*> out;
    lua_State* L = lua_newstate(RegionSearchScriptAllocate, nullptr);
    lua_pushcfunction(L, OpenLuaScript);
    if (lua_pcall(L, 0, 0, 0) != 0) return out;
    PushObjectHandle(L, SmartPtr<Object>(region));
    lua_setglobal(L, "gRegion");
    if (luaL_loadstring(L, "return gRegion:GetAvatars()") == 0 && lua_pcall(L, 0, 1, 0) == 0 && lua_istable(L, -1)) {
        for (int i = 1;; ++i) {
            lua_rawgeti(L, -1, i);
            if (lua_isnil(L, -1)) break;
            out.push_back(ToBindingObject(L, -1, nullptr));
            lua_pop(L, 1);
        }
    } else {
        ADD_FAILURE() << (lua_isstring(L, -1) ? lua_tostring(L, -1) : "no list");
    }
    lua_close(L);
    return out;
}

// Avatars and ragdolls are kept in lists of their own, and they, emplacements
// and pick-up actions are announced to the NPC manager as they come and go.
TEST_F(RegionSearch, TypedListsFollowAvatarsAndRagdollsAndTheNpcsAreTold) {
    Make(2);
    RecordingNpcs* npcs = ObjectCast<RecordingNpcs>(mWorld->GetNpcMgr());
    ASSERT_NE(npcs, nullptr);
    SmartPtr<FakeAvatar> first = Avatar(Vector(1, 0, 0), 10);
    SmartPtr<FakeCrate> crate = Crate(Vector(2, 0, 0));
    SmartPtr<SearchRagdoll> ragdoll = Spawn<SearchRagdoll>(Vector(3, 0, 0));
    SmartPtr<SearchEmplacement> gun = Spawn<SearchEmplacement>(Vector(4, 0, 0));
    SmartPtr<FakeAvatar> second = Avatar(Vector(5, 0, 0), 10);
    ASSERT_TRUE(ragdoll && gun);

    EXPECT_EQ(Objects(mRegion->GetAvatars()), (std::vector<Object*>{first.Get(), second.Get()}));
    EXPECT_EQ(Objects(mRegion->GetRagdolls()), std::vector<Object*>{ragdoll.Get()});
    EXPECT_EQ(RegionSearchScriptAvatars(mRegion), (std::vector<Object*>{first.Get(), second.Get()}))
        << "scripts read the same list through gRegion:GetAvatars()";
    const std::vector<std::pair<Object*, bool>> told = {
        {first.Get(), true}, {ragdoll.Get(), true}, {gun.Get(), false}, {second.Get(), true}};
    EXPECT_EQ(npcs->mRegistered, told);

    const std::vector<Object*> gone = {first.Get(), ragdoll.Get()};
    mRegion->DestroyObject(first);
    mRegion->DestroyObject(ragdoll);
    mRegion->DestroyObject(crate);
    mRegion->FlushDestroyedObjects();
    EXPECT_EQ(Objects(mRegion->GetAvatars()), std::vector<Object*>{second.Get()});
    EXPECT_EQ(RegionSearchScriptAvatars(mRegion), std::vector<Object*>{second.Get()});
    EXPECT_TRUE(mRegion->GetRagdolls().IsEmpty());
    EXPECT_EQ(npcs->mUnregistered, gone) << "the crate was never told";
    EXPECT_EQ(Objects(mRegion->FindAll(BaseAvatar::GetTypeDesc(), Vector(), 0.0f, 100.0f)),
              std::vector<Object*>{second.Get()});
}

TEST_F(RegionSearch, PhysicsObjectsAreTickedByTheWorldsPhysicsAndLeaveItWithTheirJoints) {
    Make(2);
    RecordingPhysics* physics = ObjectCast<RecordingPhysics>(mWorld->GetPhysicsMgr());
    ASSERT_NE(physics, nullptr);
    SmartPtr<Object> ticked = mRegion->CreateObjectHandle(ObjectCreateArgs(TickedPhysicsObject::GetTypeDesc()));
    SmartPtr<Object> joint = mRegion->CreateObjectHandle(ObjectCreateArgs(Joint::GetTypeDesc()));
    SmartPtr<Object> marker = mRegion->CreateObjectHandle(ObjectCreateArgs(RegionSearchMarker::GetTypeDesc()));
    ASSERT_TRUE(ticked && joint && marker);
    EXPECT_EQ(physics->mListeners, std::vector<Object*>{ticked.Get()}) << "only the physics object is ticked";

    Object* const jointObject = joint.Get();
    mRegion->DestroyObject(ticked);
    mRegion->DestroyObject(joint);
    mRegion->DestroyObject(marker);
    mRegion->FlushDestroyedObjects();
    EXPECT_TRUE(physics->mListeners.empty()) << "a destroyed physics object is no longer ticked";
    EXPECT_EQ(physics->mUnregisteredJoints, std::vector<Object*>{jointObject});
}

// The backdrop of the current zone: none without one or from a backdrop;
// the only backdrop zone whatever its id; else the one of the asked id.
TEST_F(RegionSearch, BackDropZoneComesFromTheBackdropListByTheCurrentZonesId) {
    Make(2);
    SmartPtr<FakeZones> zones = NewObject<FakeZones>(FakeZones::GetTypeDesc());
    mWorld->SetConnectivityMgr(zones);
    SmartPtr<FakeCrate> crate = Crate(Vector(0, 0, 0));
    SmartPtr<Zone> room = Spawn<Zone>(Vector(0, 0, 0));
    room->za.mBackDropId = Symbol("Dusk");
    SmartPtr<SkyZone> dawn = Spawn<SkyZone>(Vector(50, 0, 0));
    dawn->za.mZoneId = Symbol("Dawn");
    ASSERT_TRUE(room && dawn);
    EXPECT_EQ(Objects(mRegion->GetBackDropZones()), std::vector<Object*>{dawn.Get()}) << "plain zones stay out";
    auto backdrop = [&](Object* current) {
        zones->mZoneOfEveryone = current ? current->GetSelf() : WeakPtr<Object>();
        if (current) mRegion->GetEntityZone(crate->GetSelf());
        WeakPtr<Object> out;
        mRegion->GetBackDropZone(out);
        return out.Get();
    };
    EXPECT_EQ(backdrop(nullptr), nullptr) << "no current zone";
    EXPECT_EQ(backdrop(room.Get()), dawn.Get()) << "the only backdrop zone, though its id differs";
    EXPECT_EQ(backdrop(dawn.Get()), nullptr) << "a backdrop has no backdrop";

    SmartPtr<SkyZone> dusk = Spawn<SkyZone>(Vector(60, 0, 0));
    dusk->za.mZoneId = Symbol("Dusk");
    EXPECT_EQ(backdrop(room.Get()), dusk.Get()) << "the one whose id the current zone names";
    room->za.mBackDropId = Symbol("Noon");
    EXPECT_EQ(backdrop(room.Get()), nullptr) << "no backdrop of that id";
}

TEST_F(RegionSearch, PlayerListsHoldTheLivePlayersAndTheLocalOnes) {
    Make(2);
    SmartPtr<FakePlayer> remote = AddPlayer(false, Vector(), false, 1);
    SmartPtr<FakePlayer> local = AddPlayer(true, Vector(), false);
    SmartPtr<FakePlayer> leaving = AddPlayer(true, Vector(), false);
    mRegion->DestroyObject(leaving);
    EXPECT_EQ(Objects(mRegion->ScriptGetHumanPlayers()), (std::vector<Object*>{remote.Get(), local.Get()}));
    EXPECT_EQ(Objects(mRegion->ScriptGetLocalPlayers()), std::vector<Object*>{local.Get()});
}

TEST_F(RegionSearch, CinematicsComeAndGoAndOnlyCameraTakingOnesPlay) {
    Make(2);
    AddPlayer(true, Vector());
    SmartPtr<Cinematic> scene = Spawn<Cinematic>();
    SmartPtr<Cinematic> freeCam = Spawn<Cinematic>();
    freeCam->mFreeCam = true;
    ASSERT_TRUE(scene && freeCam);

    mRegion->AddActiveCinematic(scene->GetSelf());
    mRegion->AddActiveCinematic(freeCam->GetSelf());
    mRegion->AddActiveCinematic(scene->GetSelf());
    mRegion->RemoveActiveCinematic(scene->GetSelf());
    Array<WeakPtr<Object>> active;
    mRegion->GetActiveCinematics(active);
    EXPECT_EQ(Objects(active), std::vector<Object*>{freeCam.Get()}) << "every entry of the removed one goes";

    mRegion->SetPlayingCinematic(scene->GetSelf());
    mRegion->SetPlayingCinematic(freeCam->GetSelf());
    EXPECT_EQ(mRegion->GetPlayingCinematic().Get(), scene.Get()) << "a free-camera cinematic changes nothing";
    EXPECT_EQ(mAvatars[0]->mCinematicNotices, 1);
    mRegion->SetPlayingCinematic(WeakPtr<Object>());
    EXPECT_FALSE(mRegion->GetPlayingCinematic().Get());
    EXPECT_EQ(mAvatars[0]->mCinematicNotices, 2) << "clearing tells the avatars too";
}

TEST_F(RegionSearch, SpawningPlayersKeepsTheirAvatarsViewSettings) {
    Make(2);
    SmartPtr<FakePlayer> withAvatar = AddPlayer(false, Vector(), true, 1);
    SmartPtr<FakePlayer> without = AddPlayer(false, Vector(), false, 2);
    mAvatars[0]->mPostProcess.mParameters[0] = 0.5f;
    mRegion->SpawnPlayers();  // no game rules: nothing
    SmartPtr<SpawningRules> rules =
        HandleCast<SpawningRules>(mRegion->CreateObjectHandle(ObjectCreateArgs(SpawningRules::GetTypeDesc())));
    ASSERT_EQ(mRegion->GetGameRules().Get(), rules.Get());
    mRegion->SpawnPlayers();
    EXPECT_EQ(rules->mSpawned, std::vector<Object*>{withAvatar.Get()});
    EXPECT_FLOAT_EQ(mAvatars[0]->mPostProcess.mParameters[0], 0.5f);
}

TEST_F(RegionSearch, LevelInfosSpawnPlayersPortSpawnsTheRegionsPlayers) {
    Make(2);
    SmartPtr<FakePlayer> player = AddPlayer(false, Vector(), true, 1);
    SmartPtr<SpawningRules> rules =
        HandleCast<SpawningRules>(mRegion->CreateObjectHandle(ObjectCreateArgs(SpawningRules::GetTypeDesc())));
    SmartPtr<LevelInfo> info = HandleCast<LevelInfo>(
        mRegion->CreateObjectHandle(ObjectCreateArgs(LevelInfo::GetTypeDesc(), GetRootScope())));
    ASSERT_TRUE(rules && info);
    // The creation path hands the level info its world.
    ASSERT_TRUE(InvokeOwnInPort(info.Get(), "SpawnPlayers"));
    EXPECT_EQ(rules->mSpawned, std::vector<Object*>{player.Get()});

    SmartPtr<LevelInfo> detached = NewObject<LevelInfo>(LevelInfo::GetTypeDesc());
    EXPECT_TRUE(InvokeOwnInPort(detached.Get(), "SpawnPlayers")) << "a level info outside any world does nothing";
    EXPECT_EQ(rules->mSpawned.size(), 1u);
}

}  // namespace
