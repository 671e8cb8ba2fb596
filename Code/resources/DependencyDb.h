#pragma once
// ResourceDependencyDb: for every named type, the named types it refers to and
// how. Object edges come from a built type's property data, resource edges
// from the reference lists of a resource's cache header. Load batches gather
// everything a set of names needs in dependency order, the end-of-batch flush
// asks which resources may be evicted, the resource manager asks for the
// dependants of a changed type.
//
// Node identifier (uint32): bits 0..13 scope index, bits 14..28 node index
// within the scope. Edge (uint32): target identifier in bits 0..28, kind in
// bits 29..31 (kEdge* below). Bit 31 set: object edge, clear: resource edge.
// S edges (bit 29) are followed when gathering; W edges (neither bit) only
// with the all-edges option; E edges (bit 30) are never followed and hide
// their targets from the edges that follow them in the owner's stored order.
//
// Persistent form ("Dependancies.cs" in cache "H.Misc", scope "/"), through
// any binary archive, little-endian:
//   uint32 17, uint32 72, [5 platform bytes: platform 0's copy only],
//   uint32 edge count, the edges, uint32 scope count, per scope: Symbol scope,
//   uint32 node count, per node: Symbol name, uint32 first edge,
//   uint16 edge count, uint16 flags.
// A stored database is checked as it is read (counts, runs inside the edge
// array, edge targets inside the scopes, edge kinds); a damaged one is
// refused (error in the log), and the database starts empty and is rebuilt.
//
// Main thread only; no lock of its own.
#include <set>

#include "Base/Array.h"
#include "Base/ByteBuffer.h"
#include "Base/Memory.h"
#include "Base/String.h"
#include "Base/Symbol.h"
#include "Base/Types.h"
#include "resources/cache/CacheLocations.h"
#include "types/ObjectTypeRegistry.h"

class Archive;
class Object;
class ObjectType;

NS_DECLARE_HEAP(gHeapDeps);  // "Deps": the arrays of the dependency database
using DepsHeap = OnHeap<&gHeapDeps>;

// Ordered by scope text, then name text (stable from run to run).
struct ScopedPathLess {
    bool operator()(const ScopedPath& a, const ScopedPath& b) const {
        if (a.mScope != b.mScope) return a.mScope < b.mScope;
        return a.mName < b.mName;
    }
};
using DependencyNameSet = std::set<ScopedPath, ScopedPathLess, StlAllocator<ScopedPath, TempHeap>>;
using DependencyNameList = Array<ScopedPath>;

enum DependencyEdgeKind : uint32 {
    kEdgeWR = 0x00000000u,  // second reference list of a cache header
    kEdgeSR = 0x20000000u,  // first reference list
    kEdgeER = 0x40000000u,  // third reference list
    kEdgeWO = 0x80000000u,  // type reference with property flag 0x04
    kEdgeSO = 0xA0000000u,  // type reference without flag 0x04 or 0x08
    kEdgeEO = 0xC0000000u,  // type reference with property flag 0x08
    kEdgeKindMask = 0xE0000000u,
    kEdgeTargetMask = 0x1FFFFFFFu,
    kEdgeObjectBit = 0x80000000u,
    kEdgeStrongBit = 0x20000000u,
    kEdgeExcludeBit = 0x40000000u,
};

// "WR", "SR", "ER", "WO", "SO", "EO"; "??" for a kind no operation makes.
const char* GetEdgeKindLabel(uint32 edge);

struct DependencyNode {
    enum : uint16 {
        kVisited = 0x0001,  // only set during a traversal
        kDeleted = 0x0002,
    };
    Symbol mName;
    uint32 mFirstEdge = 0;
    uint16 mEdgeCount = 0;
    uint16 mFlags = 0;
};

struct DependencyScope {
    Symbol mScope;
    HeapArray<DependencyNode, DepsHeap> mNodes;
    HeapArray<uint32, DepsHeap> mFreeNodes;  // slots of deleted nodes, reused last-in first-out
    using IsRelocatable = void;
};

// Where the database is read from and written to. The default goes to the
// content cache (CacheMgr) and the file system; tests pass their own.
class DependencyStore {
public:
    virtual ~DependencyStore();
    virtual bool Exists(const CacheKey& key);
    // The entry's bytes; false when it cannot be opened or read whole.
    virtual bool Read(const CacheKey& key, ByteBuffer& out);
    // Stores the bytes under the key with the FILETIME stamp.
    virtual bool Write(const CacheKey& key, const ByteBuffer& bytes, uint64 stamp);
    // The active flags of cache platforms 0..4.
    virtual void GetActivePlatforms(uint8 out[5]);
    // A stripped installation writes nothing.
    virtual bool IsStripped();
    virtual uint64 GetCurrentFileTime();
    // Writes the graph dump ("ResourceDeps.dot" in the root's "Temp" folder).
    virtual bool WriteGraphDump(const String& text);
};

// The store the databases use when none is given (the default store above).
DependencyStore& GetDefaultDependencyStore();

class ResourceDependencyDb {
public:
    static constexpr uint32 kVersion = 17;
    static constexpr uint32 kSecondVersion = 72;
    static constexpr uint32 kMaxScopes = 16384;
    static constexpr uint32 kMaxNodesPerScope = 32768;
    static constexpr uint32 kInvalidNode = 0xFFFFFFFFu;
    static constexpr const char* kStreamName = "Dependancies.cs";
    static constexpr const char* kGraphFileName = "ResourceDeps.dot";

    // Empty, platforms 0, not modified, saving enabled. The store is not
    // owned; null means the default store.
    explicit ResourceDependencyDb(DependencyStore* store = nullptr);
    ~ResourceDependencyDb();
    ResourceDependencyDb(const ResourceDependencyDb&) = delete;
    ResourceDependencyDb& operator=(const ResourceDependencyDb&) = delete;

    void SetStore(DependencyStore* store);
    DependencyStore& GetStore() const { return *mStore; }

    static uint32 MakeNodeId(uint32 scopeIndex, uint32 nodeIndex) { return scopeIndex | (nodeIndex << 14); }
    static uint32 ScopeIndexOf(uint32 id) { return id & 0x3FFFu; }
    static uint32 NodeIndexOf(uint32 id) { return (id >> 14) & 0x7FFFu; }

    // ---- lookup and editing ----
    bool FindNode(const ScopedPath& name, uint32& id) const;
    // kInvalidNode (error in the log) when the scope or node limit is reached.
    uint32 FindOrAddNode(const ScopedPath& name);
    // The node's flags become flags; the list replaces its edges.
    void SetEdges(uint32 id, const uint32* edges, uint32 count, uint16 flags);
    void UpdateObjectEdges(const ScopedPath& name, const DependencyNameList& plain, const DependencyNameList& flag4,
                           const DependencyNameList& flag8);
    void UpdateResourceEdges(const ScopedPath& name, const DependencyNameList& first, const DependencyNameList& second,
                             const DependencyNameList& third);
    void InheritObjectEdges(const ScopedPath& type, const ScopedPath& parent);
    void RemoveNode(const ScopedPath& name);
    void ClearEdges(const ScopedPath& name);
    int32 GetEdgeCount(const ScopedPath& name) const;
    void Clear();
    void Compact();

    // ---- queries ----
    void GatherDependencies(const DependencyNameSet& names, DependencyNameList& out, bool all);
    void GatherDependencies(const DependencyNameList& names, DependencyNameList& out, bool all);
    void GatherOne(const ScopedPath& name, DependencyNameList& out, bool all);
    void GatherToSet(const DependencyNameSet& names, DependencyNameSet& out, bool all);
    void GatherOneToSet(const ScopedPath& name, DependencyNameSet& out, bool all);
    void CollectEvictable(const DependencyNameSet& roots, DependencyNameSet& out);
    void CollectBoundary(const ScopedPath& name, DependencyNameSet& out);
    void GetDirectDependencies(const ScopedPath& name, DependencyNameSet& out) const;
    void GetStrongDependencies(const ScopedPath& name, DependencyNameSet& out) const;
    void GetWeakDependencies(const ScopedPath& name, DependencyNameSet& out) const;
    // The node's object edges as UpdateObjectEdges takes them (plain = SO,
    // flag4 = WO, flag8 = EO), each in stored order.
    void GetObjectEdges(const ScopedPath& name, DependencyNameList& plain, DependencyNameList& flag4,
                        DependencyNameList& flag8) const;
    // In the node's strong (SO) and weak (WO) object edges, the target from
    // becomes to (once: a target already there is not doubled; an empty to
    // drops it). False when the node has no such edge.
    bool ReplaceObjectTarget(const ScopedPath& name, const ScopedPath& from, const ScopedPath& to);
    void FindReferrers(const ScopedPath& name, DependencyNameSet& out) const;
    void ListNames(DependencyNameList& out) const;

    // ---- persistence ----
    // Writes the persistent form (platform bytes only when withPlatforms).
    void Write(Archive& archive, bool withPlatforms) const;
    // Replaces the content by the persistent form read from the archive; a
    // database read whole is not modified. False (database empty and
    // modified, error in the log) for an outdated version (archive error 2)
    // or damaged data (error 1 or 3).
    bool Read(Archive& archive, bool withPlatforms);
    // From the store's platform-0 copy; a missing, unreadable, outdated or
    // damaged copy leaves the database empty.
    void Load();
    // Writes every active platform's copy and the graph dump when modified
    // (or a platform became active); clean again once every copy is stored.
    void Flush();
    void WriteDelta(const String& prefix, const DependencyNameSet& names, bool clearModified);
    void MountDelta(const String& prefix);
    void DisableSaving() { mSaveEnabled = false; }
    void Release();

    // The graph dump text ("digraph ..."), as Flush writes it.
    void BuildGraphDump(String& out) const;
    // The key of the full copy for a platform, and of a package's partial copy.
    static CacheKey GetKey(int32 platform);
    static CacheKey GetDeltaKey(int32 platform, const String& prefix);

    bool IsModified() const { return mModified; }
    void SetModified(bool modified) { mModified = modified; }
    bool IsSaveEnabled() const { return mSaveEnabled; }
    const uint8* GetPlatforms() const { return mPlatforms; }
    uint32 GetScopeCount() const { return uint32(mScopes.Size()); }
    const DependencyScope& GetScope(uint32 index) const { return mScopes[index]; }
    uint32 GetEdgeArraySize() const { return uint32(mEdges.Size()); }
    const DependencyNode* GetNode(uint32 id) const;
    ScopedPath GetNodeName(uint32 id) const;

    HeapArray<DependencyScope, DepsHeap> mScopes;
    HeapArray<uint32, DepsHeap> mEdges;
    uint8 mPlatforms[5] = {};
    bool mModified = false;
    bool mSaveEnabled = true;

private:
    DependencyNode* NodeOf(uint32 id);
    bool IsValidId(uint32 id) const;
    void GatherRecursive(uint32 id, DependencyNameList* list, DependencyNameSet* set, bool all);
    void CollectEvictableTargets(uint32 id, Array<uint32>& candidates);
    void CollectBoundaryRecursive(uint32 id, DependencyNameSet& out);
    void ClearMarks();
    void RemoveEdgesTo(uint32 id);
    bool EdgesMatch(const DependencyNode& node, uint32 classBit, const uint32* kinds, const DependencyNameList* const* sets) const;
    void AppendTargets(const DependencyNode& node, uint32 kind, DependencyNameSet& out) const;
    void ReplaceEdgeClass(const ScopedPath& name, uint32 classBit, const uint32* kinds,
                          const DependencyNameList* const* sets);

    DependencyStore* mStore;
};

// ---- registry seam ---------------------------------------------------------------------
// Helpers for a RegistryHooks implementation (types/ObjectTypeRegistry.h):
// CreateDependencyDatabase -> CreateRegistryDependencyDb, DestroyDependencyDatabase
// -> DestroyRegistryDependencyDb, ReportDerivation -> ReportTypeDerivation,
// CollectTypeDependencies -> CollectTypeDependencies, Flush -> the database's
// Flush. DependencyDbHooks does exactly that and may be derived from.

// A new database (heap "Deps") loaded from the store.
ResourceDependencyDb* CreateRegistryDependencyDb(DependencyStore* store = nullptr);
void DestroyRegistryDependencyDb(void* database);
// The registry's database (ObjectTypeRegistry::GetDependencies), or null.
ResourceDependencyDb* GetRegistryDependencyDb(const ObjectTypeRegistry& registry);
// InheritObjectEdges (type, its parent) when the type has a parent.
void ReportTypeDerivation(ResourceDependencyDb* database, ObjectType* type);
// Collects the type references of the prototype (DependencyCollector with
// all type references) and stores them as the type's object edges.
void CollectTypeDependencies(ResourceDependencyDb* database, ObjectType* type, Object* prototype);

class DependencyDbHooks : public RegistryHooks {
public:
    // store: where the database is kept (not owned; null: the default store).
    explicit DependencyDbHooks(DependencyStore* store = nullptr) : mStore(store) {}
    void* CreateDependencyDatabase(ObjectTypeRegistry& registry) override;
    void DestroyDependencyDatabase(void* database) override;
    void ReportDerivation(ObjectType* type) override;
    void CollectTypeDependencies(ObjectType* type, Object* prototype) override;
    // Through the installed MeshLink: the old mesh's name becomes the new one.
    void ReplaceMeshDependency(ObjectType* type, const String& oldMesh, const String& newMesh) override;
    // Flushes the database (packages are not this class's).
    void Flush(ObjectTypeRegistry& registry, int32 mode) override;
    void RemoveTypeDependencies(ObjectTypeRegistry& registry, ObjectType* type) override;

    DependencyStore* mStore;
    ResourceDependencyDb* mDatabase = nullptr;
};
