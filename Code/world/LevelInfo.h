#pragma once
// The least of a level's information and port database that linking a
// level's connections needs (world/LevelConnection.h).
//
// LevelInfo ("/NE/Types/Engine/LevelInfo"): a level's information object; its
// scope is the level's scope, and "PortsDbFile" ("Ports file") refers to the
// PortsDb holding the level's connection list.
//
// PortsDb ("/NE/Types/Engine/PortsDb"): a resource holding a level's
// connection list. Its properties carry the list only in reference passes
// (mode 2), so a resolving pass reaches every record's names.
#include "Base/Callback.h"
#include "Base/SmartPtr.h"
#include "types/ResourceBase.h"
#include "world/LevelConnection.h"

class PortsDb : public ResourceBase {
    NS_DECLARE_CLASS(PortsDb, ResourceBase)
public:
    PortsDb();
    ~PortsDb() override;
    void SerializeProperties(Archive& archive) override;
    // Reads the list from its source text: one block per record.
    bool ReadSourceData(Archive& archive) override;

    LevelConnectionArray mConnections;
};

class LevelInfo : public Object {
    NS_DECLARE_CLASS(LevelInfo, Object)
public:
    LevelInfo();
    ~LevelInfo() override;
    void SerializeProperties(Archive& archive) override;

    // The ports database of the level (a weak handle to the resource object).
    WeakPtr<Object> mPortsDbFile;

    // Calls made once when the level has started (NotifyLevelStarted runs
    // the valid ones and empties the list).
    void AddLevelStartedListener(const SmartCallback0<void>& listener) { mLevelStartedListeners.PushBack(listener); }
    void NotifyLevelStarted();
    Array<SmartCallback0<void>> mLevelStartedListeners;
};
