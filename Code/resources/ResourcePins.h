#pragma once
// Resource pins and the end-of-batch flush.
//
// When a level, a client or a server has finished loading, resources that
// nothing needs any more are flushed. What must stay is decided from a set of
// root names: eleven fixed names of the engine's long-lived manager objects,
// plus the names that callers pin while they need them. The dependency
// database walks strong edges from the roots; resources that are only reached
// through eviction edges are unloaded (CollectEvictable).
//
// A pin is a counted record: AcquirePin for a name already pinned hands out a
// further strong handle to the same pin, and the name leaves the root set when
// the last handle goes. The fixed names are roots already and are never
// pinned.
//
// Main thread only.
#include "Base/Array.h"
#include "Base/SmartPtr.h"
#include "Base/Symbol.h"
#include "Base/Types.h"
#include "resources/LoadBatch.h"

class String;

struct ResourcePin {
    ResourcePin() = default;
    // Leaves the pin list; its name leaves the root set.
    ~ResourcePin();
    ResourcePin(const ResourcePin&) = delete;
    ResourcePin& operator=(const ResourcePin&) = delete;

    ScopedPath mName;
    WeakPtr<ResourcePin> mSelf;
};

// A strong handle to the pin of the name (the null handle for an empty name
// or one of the fixed root names). The first call fills the root set with the
// fixed names.
SmartPtr<ResourcePin> AcquirePin(const ScopedPath& name);
// The path split with "/" as the default scope; an empty path gives null.
SmartPtr<ResourcePin> AcquirePin(const String& path);

// The live pins (weak handles), in the order they were made.
const Array<WeakPtr<ResourcePin>>& GetPinList();
// The root set: empty until the first pin, then the fixed names and the name
// of every live pin, in name order.
void GetRootNames(Array<ScopedPath>& out);
bool IsRootName(const ScopedPath& name);

// ---- names for load batches ----
// "Server" and "RegionMgrImpl"; with all, or in a client run, also the client
// root and the manager roots.
void AddWorldRootNames(LoadNameSet& names, bool all);
// Every fixed name, then asks the resource manager for a scan of its source
// folders.
void AddAllRootNames(LoadNameSet& names);
// The eight manager roots.
void AddManagerRootNames(LoadNameSet& names);
// Asks the resource manager for a scan of its source folders (once).
void RequestResourceScan();
// The named type of the path (made for a source file of a resource class
// when missing); nothing when there is none or the path is empty.
void AddNameForPath(LoadNameSet& names, const String& path);

// ---- flushing ----
// Unloads the loaded resources that the dependency database finds evictable
// from the root set: objects nobody references are destroyed, referenced
// ones keep their object and lose their data. Nothing before the first pin.
// Returns the number of resources unloaded.
uint32 CollectEvictable();
// The end-of-batch flush of a load batch with the given flags: the manager's
// flush queue (a full pass, bounded while a test runs); with kBatchFlush
// (cleared here, so the heavy part runs once per batch) the evictable
// resources, dead instances and unused flyweight types, and the engine heap's
// free memory; otherwise only the dead instances. Finally the content
// cache's empty request blocks.
void RunResourceFlushStep(uint32& batchFlags);
