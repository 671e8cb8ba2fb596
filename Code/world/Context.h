#pragma once
// A world: its Context (the service locator that holds the world's managers)
// and the RegionMgr that creates, updates and destroys the world's objects.
// Both are fronts (see Base/Seam.h): ContextImpl and RegionMgrImpl are the
// world framework's; NullContext and NullRegionMgr (world/NullContext.h)
// answer as a world with nothing in it.
//
// Getters hand out each manager through its front as a plain pointer that is
// not kept (null for a manager that was never set or was released); the
// managers the world makes for itself are held strongly, the session's
// services (input, sound, replication) weakly, and its overlays (not
// objects) by a pointer the session clears before they go. Setters replace
// the previous reference; a null handle empties the member, except the
// graphics system, which is never empty. The session's systems are the list
// of world/SessionSystems.h, shared with the client's view components.
#include "Base/SmartPtr.h"
#include "Base/Types.h"
#include "resources/ResourceRef.h"
#include "types/TypeDecl.h"
#include "world/SessionSystems.h"

class AnimationMgr;
class Camera;
class ConnectivityMgr;
class Context;
class EditorLink;
class EffectsMgr;
class EngineNpcMgr;
struct LevelCreateMessage;
class EngineVisualization;
class EventScheduler;
class GraphicsSys;
class InputMgr;
class OverlayMgr;
class PhysicsMgr;
class PortConnectionMgr;
class RangeSearchingSrvc;
class ReplicationMgr;
class SoundSys;
class GameStatsSink;
class String;
struct ObjectCreateArgs;
struct EntityCreateArgs;
template <class T>
class Array;

class RegionMgr : public Object {
    NS_DECLARE_CLASS(RegionMgr, Object)
public:
    // Bits of Init's flags: the world managers the region makes.
    enum : int32 {
        kInitPhysics = 0x01,
        kInitRangeSearching = 0x02,
        kInitConnectivity = 0x04,
        kInitEventQueue = 0x08,
        kInitNpcs = 0x10,
        kInitPortConnections = 0x20,
        kInitEffects = 0x40,
        kInitAnimation = 0x80,
        kInitAll = 0x1FF,
    };
    // Bits of the state word.
    static constexpr uint32 kStateInitialised = 0x01;
    static constexpr uint32 kStatePaused = 0x02;
    static constexpr uint32 kStateEntityPasses = 0x04;
    // The Object flag byte that marks an object whose destruction is
    // pending: every pass, lookup and creation treats it as gone.
    static constexpr int kPendingDestructionFlag = 0;
    // True for a live object marked for destruction.
    static bool IsPendingDestruction(const Object* object) {
        return object && object->mFlags[kPendingDestructionFlag] != 0;
    }

    ~RegionMgr() override = default;
    // Binds the region to its world, sets its side (1 client, 2 server) and
    // makes the world managers the flags select. False when the world is
    // unusable (its physics could not be built).
    virtual bool Init(const WeakPtr<Context>& world, int32 side, int32 flags) = 0;
    // Empties the region.
    virtual void Shutdown() = 0;
    // The world's game rules (null handle when none).
    virtual SmartPtr<Object> GetGameRules() const = 0;
    virtual bool IsLoadingVideoPlaying() const = 0;
    // The region manager's state word.
    virtual uint32 GetStateFlags() const = 0;
    // Sets (on) or clears the mask's bits of the state word.
    virtual void SetStateFlags(uint32 mask, bool on) = 0;
    // Runs the world after a level was opened as host.
    // Not a slot of the interface: the sessions give it its work.
    void Start() {}
    // The level the world shows (the null reference when none).
    virtual const TypeRes& GetCurrentLevel() const = 0;

    // 1 client region, 2 server region (0 before Init).
    virtual int32 GetSide() const = 0;
    virtual void BecomeClient() = 0;
    virtual void BecomeServer() = 0;
    // The frames the server and the client run on their world.
    virtual void UpdateServerFrame(float dt) = 0;
    virtual void UpdateClientFrame(float dt) = 0;
    // Creates a non-entity object or an entity; the null handle when refused.
    virtual void CreateObject(SmartPtr<Object>& out, const ObjectCreateArgs& args) = 0;
    virtual void CreateEntity(SmartPtr<Object>& out, const EntityCreateArgs& args) = 0;
    // Marks the object for destruction; the end-of-frame flush removes it.
    virtual void DestroyObject(const SmartPtr<Object>& handle) = 0;
    virtual void FlushDestroyedObjects() = 0;
    // Queues the entity for a re-evaluation of its update lists.
    virtual void QueueUpdateReschedule(const WeakPtr<Object>& entity, bool force) = 0;
    // Queues visible entities for the attachment refresh of the frame.
    virtual void QueueAttachmentUpdate(const WeakPtr<Object>& entity) = 0;
    virtual void QueueAttachmentUpdates(const Array<WeakPtr<Object>>& entities) = 0;
    // Pairs of an owner and a child it created by itself.
    virtual void AddAutoChild(const WeakPtr<Object>& owner, const WeakPtr<Object>& child) = 0;
    virtual void RemoveAutoChild(const WeakPtr<Object>& owner, const WeakPtr<Object>& child) = 0;
    virtual uint32 GetEntityCount() const = 0;
    // The entity or other object at the index; the null handle past the end.
    virtual void GetEntity(WeakPtr<Object>& out, uint32 index) const = 0;
    virtual void GetObject(WeakPtr<Object>& out, uint32 index) const = 0;
    virtual uint32 GetObjectCount() const = 0;
    // The human players in the region, in the order they joined.
    virtual const Array<SmartPtr<Object>>& GetHumanPlayers() const = 0;
    // The camera the region hands its players (null: none).
    virtual Camera* GetDefaultCamera() const = 0;
    // The cinematic playing in the region (the null handle when none).
    virtual const WeakPtr<Object>& GetPlayingCinematic() const = 0;
    // Enters an existing object (a replica that arrived) into the region.
    virtual void RegisterObject(const SmartPtr<Object>& handle) = 0;
    // Reads the object's references again against the region's objects.
    virtual void RelinkObject(const WeakPtr<Object>& handle, bool force) = 0;
    // The world the region was bound to by Init (the null handle before).
    virtual void GetContext(WeakPtr<Context>& out) const = 0;
    // The session's replication manager and net driver, held weakly: the
    // region replicates its objects and sends its messages through them.
    virtual void SetNetManagers(const WeakPtr<Object>& replication, const WeakPtr<Object>& netDriver) = 0;

    SmartPtr<Object> CreateObjectHandle(const ObjectCreateArgs& args) {
        SmartPtr<Object> made;
        CreateObject(made, args);
        return made;
    }
    SmartPtr<Object> CreateEntityHandle(const EntityCreateArgs& args) {
        SmartPtr<Object> made;
        CreateEntity(made, args);
        return made;
    }

    // True when every bit of mask is set in the state word.
    bool HasStateFlags(uint32 mask) const { return (GetStateFlags() & mask) == mask; }
};

inline ObjectType* RegionMgr::GetTypeDesc() {
    return TypeDeclDetail::MakeDescriptor<RegionMgr, true>("/NE/Types/Engine/", "RegionMgr", &Object::GetTypeDesc);
}

class Context : public Object, public SessionSystems {
    NS_DECLARE_CLASS(Context, Object)
public:
    ~Context() override = default;

    // Ends the world: shuts the region down, then releases the managers (the
    // visualisation first, the replication manager last).
    virtual void Clear() = 0;

    virtual AnimationMgr* GetAnimationMgr() const = 0;
    virtual WeakPtr<EditorLink> GetEditorClient() const = 0;
    virtual WeakPtr<EditorLink> GetEditorServer() const = 0;
    virtual ConnectivityMgr* GetConnectivityMgr() const = 0;
    virtual EffectsMgr* GetEffectsMgr() const = 0;
    virtual EventScheduler* GetEventScheduler() const = 0;
    virtual GameStatsSink* GetStatsSink() const = 0;
    virtual EngineNpcMgr* GetNpcMgr() const = 0;
    virtual PhysicsMgr* GetPhysicsMgr() const = 0;
    virtual RangeSearchingSrvc* GetRangeSearchingSrvc() const = 0;
    virtual ReplicationMgr* GetReplicationMgr() const = 0;
    virtual RegionMgr* GetRegionMgr() = 0;
    virtual const RegionMgr* GetRegionMgr() const = 0;
    virtual PortConnectionMgr* GetPortConnectionMgr() const = 0;
    virtual EngineVisualization* GetVisualization() const = 0;
    virtual bool IsInEditMode() const = 0;
    virtual int32 GetConnectionIndex() const = 0;

    virtual void SetAnimationMgr(const SmartPtr<AnimationMgr>& manager) = 0;
    virtual void SetEditorClient(const SmartPtr<EditorLink>& editor) = 0;
    virtual void SetEditorServer(const SmartPtr<EditorLink>& editor) = 0;
    virtual void SetConnectivityMgr(const SmartPtr<ConnectivityMgr>& manager) = 0;
    virtual void SetEffectsMgr(const SmartPtr<EffectsMgr>& manager) = 0;
    virtual void SetEventScheduler(const SmartPtr<EventScheduler>& scheduler) = 0;
    // Stores the sink and hands it the current stats target.
    virtual void SetStatsSink(const SmartPtr<GameStatsSink>& sink) = 0;
    // Stores the target and hands it to the current sink.
    virtual void SetStatsTarget(const SmartPtr<Object>& target) = 0;
    // A null handle installs a new NullGraphicsSys.
    virtual void SetGraphicsSys(const SmartPtr<GraphicsSys>& graphics) = 0;
    virtual void SetNpcMgr(const SmartPtr<EngineNpcMgr>& manager) = 0;
    virtual void SetOverlayMgr(OverlayMgr* manager) = 0;
    virtual void SetPhysicsMgr(const SmartPtr<PhysicsMgr>& manager) = 0;
    virtual void SetRangeSearchingSrvc(const SmartPtr<RangeSearchingSrvc>& service) = 0;
    virtual void SetReplicationMgr(const WeakPtr<ReplicationMgr>& manager) = 0;
    virtual void SetRegionMgr(const SmartPtr<RegionMgr>& region) = 0;
    virtual void SetConnectionIndex(int32 index) = 0;
    virtual void SetPortConnectionMgr(const SmartPtr<PortConnectionMgr>& manager) = 0;
    virtual void SetVisualization(const SmartPtr<EngineVisualization>& visualisation) = 0;
    virtual void SetInputMgr(const WeakPtr<InputMgr>& manager) = 0;
    virtual void SetSoundSys(const WeakPtr<SoundSys>& sound) = 0;

    // Pause and Resume switch physics and the region's frame to their paused
    // forms; either may be missing.
    virtual void Pause() = 0;
    virtual void Resume() = 0;
    virtual bool IsPaused() const = 0;
    // Destroys the physics manager now unless someone else holds it too.
    virtual void DestroyPhysicsMgr() = 0;

    virtual bool IsLoading() const = 0;
    // Advances time-budgeted loading up to the deadline (ticks).
    virtual void AdvanceLoading(int64 deadlineTicks, bool lowPriority) = 0;
    // Queues a level create message: kind 7 (its first request) goes to the
    // level-update machine, everything else to the level-load machine.
    // A world without level loading ignores it.
    virtual void HandleCreateMessage(const LevelCreateMessage& message) {}
    // The load fraction of the current request, 0 to 1.
    virtual float GetLoadingProgress() const { return 1.0f; }
    // The per-frame start of the world object, called around the server update.
    virtual void BeginFrame() = 0;

    // The world's queue of named events; null while it has none.
    EventScheduler* GetEventQueue() const { return GetEventScheduler(); }
};

inline ObjectType* Context::GetTypeDesc() {
    return TypeDeclDetail::MakeDescriptor<Context, true>("/NE/Types/Engine/", "Context", &Object::GetTypeDesc);
}
