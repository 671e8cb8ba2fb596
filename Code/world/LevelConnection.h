#pragma once
// Level connection records: the port connections of a level as stored data
// (which out-port of which object fires which in-port of which other object),
// and the linking that turns them into live connections of a world's
// PortConnectionMgr once the level's objects exist.
//
// A record names its two objects by scoped name; a resolving pass fills the
// weak handles from the world's objects, then every record whose objects and
// ports are found is connected and marked linked. Every call clears the
// marks first, so every call re-links every record that can be linked.
#include "Base/Array.h"
#include "Base/NamedHandle.h"
#include "Base/SmartPtr.h"
#include "Base/Symbol.h"
#include "types/NameResolveArchive.h"
#include "world/WorldHeaps.h"

class Archive;
class LevelInfo;
class PortConnectionMgr;

struct LevelConnection {
    NamedHandle mOutObject;
    Symbol mOutName;
    NamedHandle mInObject;
    Symbol mInName;
    bool mLinked = false;

    LevelConnection() = default;
    LevelConnection(const LevelConnection&) = default;
    LevelConnection& operator=(const LevelConnection&) = default;
    // The target's handle is let go first, then the source's.
    ~LevelConnection() {
        mInObject.Reset();
        mOutObject.Reset();
    }
};

// Lists of records: storage from the "Framework" heap.
using LevelConnectionArray = HeapArray<LevelConnection, OnHeap<&gHeapFramework>>;

// An object that can keep a connection list of its own (the main level's,
// once linked).
class LevelConnectionOwner {
public:
    virtual ~LevelConnectionOwner() = default;
    virtual bool HasLevelConnections() const = 0;
    virtual LevelConnectionArray& GetLevelConnections() = 0;
    // Takes a copy of the list as its own.
    virtual void SetLevelConnections(const LevelConnectionArray& list) = 0;
};

// "OutObject", "OutName", "InObject", "InName", "Linked" in that order.
void SerializeLevelConnection(Archive& archive, LevelConnection& connection);
// The count, then each record (inside its own block when perElementBlocks).
void SerializeLevelConnectionArray(Archive& archive, LevelConnectionArray& list, bool perElementBlocks);

void ClearConnectionLinks(LevelConnectionArray& list);
// Fills the records' handles through the resolver; names without a scope,
// or with a relative one, are taken in scope. Returns the names that stayed
// unresolved.
uint32 ResolveConnectionReferences(LevelConnectionArray& list, Symbol scope, const NameResolver& resolver);
// Connects every record that is not linked yet and whose objects and ports
// exist; a record whose named object has gone loses its mark. Nothing
// without a table.
void ConnectLevelConnections(LevelConnectionArray& list, const WeakPtr<PortConnectionMgr>& connections);

// Links the connections of a level info: its ports database's list, or the
// owner's own list when useOwnerList is set and the owner holds one (the main
// level's info). With useOwnerList and an owner without a list yet, the owner
// takes a copy of the list just linked. Everything is passed by value.
void LinkLevelConnections(WeakPtr<LevelInfo> levelInfo, bool useOwnerList, NameResolver resolver,
                          WeakPtr<Object> owner, WeakPtr<PortConnectionMgr> connections);
