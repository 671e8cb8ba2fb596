#pragma once
// The navigation a level sets up, as the world sees it.
//
// EngineNavZone ("/NE/Types/Engine/EngineNavZone"): the base of a level's
// navigation zone. The level information makes its zone from the class at
// "/NE/Types/Navigation/NavZone" (none registered: the level has no zone),
// gives it the world, the level's navigation mesh (null when none is loaded)
// and tactical map, and starts it once.
//
// EngineDefenseVolume: a volume whose list of defenders is cleared before a
// saved game is restored.
#include "resources/ResourceRef.h"
#include "types/TypeDecl.h"

class Context;

class EngineNavZone : public Object {
    NS_DECLARE_CLASS(EngineNavZone, Object)
public:
    ~EngineNavZone() override = default;
    virtual void SetContext(const WeakPtr<Context>& world) = 0;
    virtual void SetNavMesh(const TypeRes& mesh) = 0;
    virtual void SetTacticalMap(const TypeRes& map) = 0;
    virtual void Start() = 0;
};

inline ObjectType* EngineNavZone::GetTypeDesc() {
    return TypeDeclDetail::MakeDescriptor<EngineNavZone, true>("/NE/Types/Engine/", "EngineNavZone",
                                                               &Object::GetTypeDesc);
}

constexpr const char* kNavZoneTypePath = "/NE/Types/Navigation/NavZone";

class EngineDefenseVolume {
public:
    virtual ~EngineDefenseVolume() = default;
    virtual void ClearDefenders() = 0;
};
