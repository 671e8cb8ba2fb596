#pragma once
// The NPC manager of a world without NPCs: registered at
// "/NE/Types/Npc/NpcManager" until the NPC framework takes the path over.
#include "world/EngineNpcMgr.h"

class NullNpcManager : public EngineNpcMgr {
    NS_DECLARE_CLASS(NullNpcManager, EngineNpcMgr)
public:
    NullNpcManager() = default;
    void Init(const WeakPtr<Context>&) override {}
    void Update(float) override {}
};

inline ObjectType* NullNpcManager::GetTypeDesc() {
    return TypeDeclDetail::MakeDescriptor<NullNpcManager, false>("/NE/Types/Npc/", "NpcManager",
                                                                 &EngineNpcMgr::GetTypeDesc);
}
