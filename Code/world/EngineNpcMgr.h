#pragma once
// EngineNpcMgr: the NPC manager as a world holds it. Worlds create it by the
// path "/NE/Types/Npc/NpcManager" and initialise it with the world.
#include "types/TypeDecl.h"

class Context;

class EngineNpcMgr : public Object {
    NS_DECLARE_CLASS(EngineNpcMgr, Object)
public:
    ~EngineNpcMgr() override = default;
    virtual void Init(const WeakPtr<Context>& world) = 0;
    virtual void Update(float dt) = 0;
};

inline ObjectType* EngineNpcMgr::GetTypeDesc() {
    return TypeDeclDetail::MakeDescriptor<EngineNpcMgr, true>("/NE/Types/Engine/", "EngineNpcMgr",
                                                              &Object::GetTypeDesc);
}
