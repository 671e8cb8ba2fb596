#pragma once
// EngineNpcMgr: the NPC manager as a world holds it. Worlds create it by the
// path "/NE/Types/Npc/NpcManager" and initialise it with the world.
//
// Its perception system hears what happens in the world: the region reports
// every perceivable sound it plays as a PerceptionEvent. A manager without
// one (the default) hears nothing.
#include "Base/Math/Vector.h"
#include "resources/ResourceRef.h"
#include "types/TypeDecl.h"

class Context;

// Something the NPCs may perceive: its two kind words, where, who caused it,
// a first value and its intensity.
struct PerceptionEvent {
    int32 mKind = 0;
    int32 mSubKind = 0;
    Vector mPosition{0, 0, 0, 0};
    WeakPtr<Object> mInstigator;
    WeakPtr<Object> mSecondInstigator;
    float mValue = 0.0f;
    float mIntensity = 0.0f;
};

class EnginePerceptionSys {
public:
    virtual ~EnginePerceptionSys() = default;
    virtual void Report(const PerceptionEvent& event) = 0;
};

class EngineNpcMgr : public Object {
    NS_DECLARE_CLASS(EngineNpcMgr, Object)
public:
    ~EngineNpcMgr() override = default;
    virtual void Init(const WeakPtr<Context>& world) = 0;
    virtual void Update(float dt) = 0;
    // The perception system (null: none).
    virtual EnginePerceptionSys* GetPerceptionSys() { return nullptr; }
    // Whether the manager has a navigation object; the level's navigation
    // zone is registered with it, and the level's tactical map handed over.
    virtual bool HasNavigation() const { return false; }
    virtual void RegisterNavZone(const WeakPtr<Object>& zone) {}
    // The entities the NPCs reason about, as the region adds and removes
    // them: avatars and ragdolls (avatar true), emplacements and pick-up
    // actions (avatar false).
    virtual void RegisterAvatar(const WeakPtr<Object>& entity, bool avatar) {}
    virtual void UnregisterAvatar(const WeakPtr<Object>& entity) {}
    virtual void SetTacticalMap(const TypeRes& map) {}
};

inline ObjectType* EngineNpcMgr::GetTypeDesc() {
    return TypeDeclDetail::MakeDescriptor<EngineNpcMgr, true>("/NE/Types/Engine/", "EngineNpcMgr",
                                                              &Object::GetTypeDesc);
}
