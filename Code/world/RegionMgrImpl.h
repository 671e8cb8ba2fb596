#pragma once
// RegionMgrImpl: the region manager of a world. Init binds it to its world's
// Context, takes the side (1 client region, 2 server region) and creates the
// world's managers into the context, in the order physics, range searching,
// spatial database, event queue, port connections, animation, NPCs, effects
// (each only when its bit of the flags is set), then the region's
// illumination manager and default camera.
#include <cfloat>

#include "Base/Math/Vector.h"
#include "graphics/IlluminationMgr.h"
#include "session/Camera.h"
#include "Base/Array.h"
#include "world/Context.h"
#include "world/ObjectCreateArgs.h"

class RegionMgrImpl : public RegionMgr {
    NS_DECLARE_CLASS(RegionMgrImpl, RegionMgr)
public:
    // Bits of Init's flags: the managers made.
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
    static constexpr float kDefaultFieldOfView = 37.8f;
    static constexpr float kDefaultNearPlane = 0.1f;
    static constexpr float kDefaultFarPlane = 2000.0f;

    RegionMgrImpl() = default;
    ~RegionMgrImpl() override;

    // After Object's: "DefaultPhysics", "PhysicsMgrDesc", "SubtitlesFont".
    void SerializeProperties(Archive& archive) override;
    bool Init(const WeakPtr<Context>& world, int32 side, int32 flags) override;
    void Shutdown() override;
    SmartPtr<Object> GetGameRules() const override { return SmartPtr<Object>(); }
    bool IsLoadingVideoPlaying() const override { return false; }
    uint32 GetStateFlags() const override { return mState; }
    void SetStateFlags(uint32 mask, bool on) override { mState = on ? (mState | mask) : (mState & ~mask); }
    void Start() override {}
    const TypeRes& GetCurrentLevel() const override { return mCurrentLevel; }

    // Creates an object that is not an entity: the null handle when the
    // region is not initialised, the type is missing, abstract or an entity
    // type, the creator is being destroyed or the kind is refused (the
    // instance made is destroyed at once and the region is left unchanged).
    // Property text, package, kind and owner of the record are not used: the
    // object gets its type's kind and default properties.
    void CreateObject(SmartPtr<Object>& out, const ObjectCreateArgs& args);
    SmartPtr<Object> CreateObjectHandle(const ObjectCreateArgs& args) {
        SmartPtr<Object> made;
        CreateObject(made, args);
        return made;
    }
    // Registers a created or existing object in the region's lists and
    // starts it (master and/or replica side).
    void AddToRegion(const SmartPtr<Object>& handle, const ObjectCreateArgs* args);
    // The session's replication manager and net driver (weak).
    void SetNetManagers(const WeakPtr<Object>& replication, const WeakPtr<Object>& netDriver) {
        mReplicationMgr = replication;
        mNetDriver = netDriver;
    }
    uint32 GetObjectCount() const { return mObjects.Size(); }
    // The live objects that creator made through this region (created and
    // not yet gone).
    Array<WeakPtr<Object>> GetCreatedObjects(const Object* creator) const;

    // Marks the object (and, first, everything it created) for destruction
    // and queues it; it stays counted but every pass, lookup and creation
    // treats it as gone until the end-of-frame flush.
    void DestroyObject(const SmartPtr<Object>& handle);
    // Runs the removal hooks of the queued objects and destroys them even
    // where other strong handles remain (those read null afterwards), then
    // compacts the region's lists. Objects queued by the hooks go in the
    // same call.
    void FlushDestroyedObjects();
    uint32 GetPendingDestroyCount() const { return mPendingDestroy.Size(); }

    // Gives the object its role for the kind asked (requested-kind byte too)
    // and tells it it was added. A server region refuses kinds other than
    // 1 to 3 (kinds 1 and 4 become role 5 during the shared-replica pass of
    // a shared world): the role stays 0 and the object is not told.
    void AddObject(Object& object, int32 kind, bool local);
    // The role an object asking for kind gets here; 0 when refused.
    int32 RoleForKind(int32 kind, bool local) const;

    Context* GetContext() const { return mContext.Get(); }
    int32 GetSide() const { return mSide; }
    Camera* GetDefaultCamera() const { return mDefaultCamera.Get(); }
    IlluminationMgr* GetIlluminationMgr() const { return mIlluminationMgr.Get(); }
    const Vector& GetWorldMin() const { return mWorldMin; }
    const Vector& GetWorldMax() const { return mWorldMax; }

    // The zone physics attributes regions start from.
    TypeRes mDefaultPhysics;
    // The type of the physics description the physics manager is built from
    // (none: a world without physics simulation).
    TypeRes mPhysicsMgrDesc;
    // The font subtitles are shown in.
    TypeRes mSubtitlesFont;

private:
    bool CreatePhysics(Context& world);
    void DestroyCreatedBy(const Object& creator);
    void RemoveObject(Object& object);
    void CreateDefaultCamera();

    uint32 mState = 0;
    WeakPtr<Context> mContext;
    int32 mSide = 0;
    WeakPtr<Object> mReplicationMgr;
    WeakPtr<Object> mNetDriver;
    WeakPtr<Camera> mDefaultCamera;
    SmartPtr<Camera> mDefaultCameraHeld;
    WeakPtr<Object> mLevelInfo;
    SmartPtr<IlluminationMgr> mIlluminationMgr;
    WeakPtr<IlluminationMgr> mIlluminationMgrWeak;
    Vector mWorldMin{FLT_MAX, FLT_MAX, FLT_MAX, FLT_MAX};
    Vector mWorldMax{-FLT_MAX, -FLT_MAX, -FLT_MAX, -FLT_MAX};
    TypeRes mCurrentLevel;
    Array<SmartPtr<Object>> mObjects;
    struct CreatedBy {
        WeakPtr<Object> mCreator;
        Array<WeakPtr<Object>> mCreated;
    };
    Array<CreatedBy> mCreatedObjects;
    Array<SmartPtr<Object>> mPendingDestroy;
};
