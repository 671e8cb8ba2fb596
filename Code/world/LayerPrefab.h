#pragma once
// Layers and prefabs: objects that group the content of a level under a scope
// of their own and carry per-object property overrides for that content.
//
// A Layer owns the objects whose scope begins "/Layer" + its instance id (the
// layer number of the scope equals the id); a Prefab owns the objects whose
// scope begins with its full name followed by "/". Overrides are
// {full name, property text}; the first entry whose name equals an object's
// full name (exact, case-sensitive) is read into it.
//
// The time-budgeted passes walk the objects of a load in progress: a layer
// pass checks the deadline before each object (a passed deadline does none),
// a prefab pass after each object (every call finishes at least one). The
// one-call passes walk the whole region and relink each object at once.
#include "Base/Array.h"
#include "Base/SmartPtr.h"
#include "Base/String.h"
#include "graphics/resources/Level.h"
#include "resources/LevelRecords.h"
#include "world/Entity.h"

class Context;
class Deadline;
class RegionMgrImpl;

class Layer : public BaseLayer {
    NS_DECLARE_CLASS(Layer, BaseLayer)
public:
    Layer();
    ~Layer() override;

    void OnRemovedFromRegion() override;
    void GetAssetName(Symbol& out) const override;
    void SerializeProperties(Archive& archive) override;

    // The operations the level editor drives.
    virtual String& GetLabel() { return mLabel; }
    virtual void SetLabel(const String& label) { mLabel = label; }
    virtual ObjectType*& GetLayerSource() { return mLayer; }
    virtual void SetLayerSource(ObjectType* source) { mLayer = source; }
    virtual String& GetOriginalReferenceLayer() { return mOriginalReferenceLayer; }
    virtual void SetPendingSource(const String& source) { mPendingSource = source; }
    virtual int32& GetOrder() { return mOrder; }
    virtual void SetOrder(int32 order) { mOrder = order; }
    virtual bool IsReference() const { return mReference; }
    // Rebuilds the override list from the baked data of the layer's entities.
    virtual void CaptureOverrides();

    void SetContext(const SmartPtr<Context>& world) { mContext = world; }
    bool Owns(const Object& object) const;
    bool ApplyOverrides(bool merge, const Deadline& deadline, Array<SmartPtr<Object>>& objects, uint32& progress);
    void ApplyOverridesNow(bool merge);

    ObjectType* mLayer = nullptr;
    String mOriginalReferenceLayer;
    String mPendingSource;
    String mLabel;
    SmartPtr<Context> mContext;
    int32 mOrder = 0;
    bool mReference = false;
    Array<ObjectOverride> mOverrides;
};

class Prefab : public Entity {
    NS_DECLARE_CLASS(Prefab, Entity)
public:
    Prefab();
    ~Prefab() override;

    void GetAssetName(Symbol& out) const override;
    void SerializeProperties(Archive& archive) override;
    void UpdateMaster(float dt) override;
    bool WantsMasterUpdate() const override;
    void UpdateReplica(float dt) override;
    bool WantsReplicaUpdate() const override;

    void GetLevel(ObjectType*& out) const { out = mLevel; }
    void SetLevel(ObjectType* level) { mLevel = level; }
    // "<full name>/": the scope prefix of the prefab's content.
    String GetPrefix() const;
    bool Owns(const Object& object) const;
    bool ApplyOverrides(const Deadline& deadline, Array<SmartPtr<Object>>& objects, uint32& progress, bool merge);
    void ApplyOverridesNow();
    // 0 idle, 1 reload requested, 2 waiting for the old content to go, 3 load.
    int32 GetReloadState() const { return mReloadState; }
    void SetReloadState(int32 state) { mReloadState = state; }

    Array<ObjectOverride> mOverrides;
    ObjectType* mLevel = nullptr;

private:
    void ReloadStep();
    int32 mReloadState = 0;
};

// The reload steps of a prefab (each releases its handles before returning).
void RemovePrefabContent(SmartPtr<Context> world, SmartPtr<Object> prefab, const String& levelPath);
bool IsPrefabContentRemoved(RegionMgrImpl& region, SmartPtr<Object> prefab);
void ReloadPrefabContent(RegionMgrImpl& region, SmartPtr<Object> prefab, const String& levelPath);
// Reads the first override named like the object into it (with the reader's
// restore option when restore is set); false when none.
bool ApplyObjectOverride(const Array<ObjectOverride>& overrides, Object& object, bool restore = false);
