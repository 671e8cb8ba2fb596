#pragma once
// EffectsMgr: a world's effects and particles. Worlds create it by the path
// "/NE/Types/Effects/EffectsMgrImpl" and initialise it with the world; until
// the effects system is built NullEffectsMgr answers there.
#include "Base/Math/Vector.h"
#include "Base/Symbol.h"
#include "types/TypeDecl.h"

class Context;

class EffectsMgr : public Object {
    NS_DECLARE_CLASS(EffectsMgr, Object)
public:
    ~EffectsMgr() override = default;
    virtual void Init(const WeakPtr<Context>& world) = 0;
    virtual void Update(float dt) = 0;
    // The impact effect of a damage (its effect key) at the hit point, facing
    // the direction.
    virtual void PlayImpactEffect(Symbol effectKey, const Vector& point, const Vector& direction) = 0;
    // Ends every running effect at once (a joining client's world before
    // the server's level state refills it).
    virtual void RemoveAllEffects() = 0;
};

inline ObjectType* EffectsMgr::GetTypeDesc() {
    return TypeDeclDetail::MakeDescriptor<EffectsMgr, true>("/NE/Types/Effects/", "EffectsMgrInterface",
                                                            &Object::GetTypeDesc);
}

class NullEffectsMgr : public EffectsMgr {
    NS_DECLARE_CLASS(NullEffectsMgr, EffectsMgr)
public:
    NullEffectsMgr() = default;
    void Init(const WeakPtr<Context>&) override {}
    void Update(float) override {}
    void PlayImpactEffect(Symbol, const Vector&, const Vector&) override {}
    void RemoveAllEffects() override {}
};

inline ObjectType* NullEffectsMgr::GetTypeDesc() {
    return TypeDeclDetail::MakeDescriptor<NullEffectsMgr, false>("/NE/Types/Effects/", "EffectsMgrImpl",
                                                                 &EffectsMgr::GetTypeDesc);
}
