#pragma once
// The least of a level's information and port database that linking a
// level's connections needs (world/LevelConnection.h).
//
// LevelInfo ("/NE/Types/Engine/LevelInfo"): a level's information object; its
// scope is the level's scope, and "PortsDbFile" ("Ports file") refers to the
// PortsDb holding the level's connection list.
//
// PortsDb (world/PortsDb.h): the resource holding a level's connection list.
#include "Base/SmartPtr.h"
#include "types/ResourceBase.h"
#include "world/LevelConnection.h"
#include "world/PortsDb.h"

class LevelInfo : public Object {
    NS_DECLARE_CLASS(LevelInfo, Object)
public:
    LevelInfo();
    ~LevelInfo() override;
    void SerializeProperties(Archive& archive) override;

    // The ports database of the level (a weak handle to the resource object).
    WeakPtr<Object> mPortsDbFile;
};
