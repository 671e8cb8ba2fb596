// The resource dependency database: flat edge array with per-node runs,
// traversals that mark nodes in place, persistent and partial forms.
#include "resources/DependencyDb.h"

#include "resources/MeshLink.h"

#include <algorithm>
#include <new>

#include "Base/RunEnv.h"
#include "Base/Platform/FileSystem.h"
#include "Base/Log.h"
#include "Base/Platform/Clock.h"
#include "resources/cache/CacheFile.h"
#include "resources/cache/CacheMgr.h"
#include "types/Archive.h"
#include "types/ByteArrayArchive.h"
#include "types/DependencyCollector.h"
#include "types/Object.h"
#include "types/ObjectType.h"
#include "types/TextFile.h"

NS_DEFINE_HEAP(gHeapDeps, "Deps");

namespace {

bool IsKnownKind(uint32 edge) {
    switch (edge & kEdgeKindMask) {
        case kEdgeWR:
        case kEdgeSR:
        case kEdgeER:
        case kEdgeWO:
        case kEdgeSO:
        case kEdgeEO:
            return true;
        default:
            return false;
    }
}

bool ListHolds(const DependencyNameList& list, const ScopedPath& name) {
    for (const ScopedPath& entry : list) {
        if (entry == name) return true;
    }
    return false;
}

void LogDamaged(const char* what) {
    gLogCache.Begin(kLogError) << "ResourceDependencyDb: damaged database refused (" << what
                               << "); it will be rebuilt\n";
}

// One traversal frame of the iterative walks.
struct WalkFrame {
    uint32 mId;
    uint32 mNext;      // next edge of the node's run
    uint32 mTempBase;  // first temporary mark this node set
};

}  // namespace

const char* GetEdgeKindLabel(uint32 edge) {
    switch (edge & kEdgeKindMask) {
        case kEdgeWR: return "WR";
        case kEdgeSR: return "SR";
        case kEdgeER: return "ER";
        case kEdgeWO: return "WO";
        case kEdgeSO: return "SO";
        case kEdgeEO: return "EO";
        default: return "??";
    }
}

// ---- the default store -------------------------------------------------------------------

DependencyStore::~DependencyStore() = default;

bool DependencyStore::Exists(const CacheKey& key) { return CacheMgr::Get()->Exists(key); }

bool DependencyStore::Read(const CacheKey& key, ByteBuffer& out) {
    out.Clear();
    CacheHandle* handle = CacheMgr::Get()->OpenRead(key);
    if (!handle) return false;
    if (handle->IsMissing()) {
        handle->Close();
        return false;
    }
    const uint32 size = handle->GetSize();
    bool ok = true;
    if (size != 0) {
        out.Resize(size);
        ok = handle->Read(out.Data(), size) == kCacheReadDone;
    }
    handle->Close();
    if (!ok) out.Clear();
    return ok;
}

bool DependencyStore::Write(const CacheKey& key, const ByteBuffer& bytes, uint64 stamp) {
    CacheHandle* handle = CacheMgr::Get()->OpenWrite(key, stamp, 1);
    if (!handle) return false;
    handle->Write(bytes.Data(), uint32(bytes.Size()), 0);
    handle->Close();
    return true;
}

void DependencyStore::GetActivePlatforms(uint8 out[5]) {
    const uint8* active = ::GetActivePlatforms();
    for (int32 i = 0; i < 5; ++i) out[i] = active[i];
}

bool DependencyStore::IsStripped() { return IsStrippedInstallation(); }

uint64 DependencyStore::GetCurrentFileTime() { return Platform::GetSystemTimeAsFileTime(); }

bool DependencyStore::WriteGraphDump(const String& text) {
    String path;
    BuildSystemPath(path, String(ResourceDependencyDb::kGraphFileName), String("Temp"));
    // A fresh installation has no "Temp" folder yet.
    CreateDirectoryPath(path);
    if (!WriteTextFile(text, path)) {
        gLogCache.Begin(kLogWarning) << "ResourceDependencyDb: could not write " << path << "\n";
        return false;
    }
    return true;
}

DependencyStore& GetDefaultDependencyStore() {
    static DependencyStore store;
    return store;
}

// ---- construction and lookup -----------------------------------------------------------

ResourceDependencyDb::ResourceDependencyDb(DependencyStore* store)
    : mStore(store ? store : &GetDefaultDependencyStore()) {}

ResourceDependencyDb::~ResourceDependencyDb() = default;

void ResourceDependencyDb::SetStore(DependencyStore* store) { mStore = store ? store : &GetDefaultDependencyStore(); }

bool ResourceDependencyDb::IsValidId(uint32 id) const {
    const uint32 scope = ScopeIndexOf(id);
    return (id & ~kEdgeTargetMask) == 0 && scope < mScopes.Size() &&
           NodeIndexOf(id) < mScopes[scope].mNodes.Size();
}

const DependencyNode* ResourceDependencyDb::GetNode(uint32 id) const {
    if (!IsValidId(id)) return nullptr;
    return &mScopes[ScopeIndexOf(id)].mNodes[NodeIndexOf(id)];
}

DependencyNode* ResourceDependencyDb::NodeOf(uint32 id) {
    if (!IsValidId(id)) return nullptr;
    return &mScopes[ScopeIndexOf(id)].mNodes[NodeIndexOf(id)];
}

ScopedPath ResourceDependencyDb::GetNodeName(uint32 id) const {
    const DependencyNode* node = GetNode(id);
    if (!node) return ScopedPath();
    return ScopedPath(mScopes[ScopeIndexOf(id)].mScope, node->mName);
}

bool ResourceDependencyDb::FindNode(const ScopedPath& name, uint32& id) const {
    for (uint32 s = 0; s < mScopes.Size(); ++s) {
        const DependencyScope& scope = mScopes[s];
        if (scope.mScope != name.mScope) continue;
        for (uint32 n = 0; n < scope.mNodes.Size(); ++n) {
            const DependencyNode& node = scope.mNodes[n];
            if (node.mName == name.mName && !(node.mFlags & DependencyNode::kDeleted)) {
                id = MakeNodeId(s, n);
                return true;
            }
        }
        return false;
    }
    return false;
}

uint32 ResourceDependencyDb::FindOrAddNode(const ScopedPath& name) {
    uint32 id;
    if (FindNode(name, id)) return id;
    uint32 s = 0;
    while (s < mScopes.Size() && mScopes[s].mScope != name.mScope) ++s;
    if (s == mScopes.Size()) {
        if (s >= kMaxScopes) {
            gLogCache.Begin(kLogError) << "ResourceDependencyDb: too many scopes, " << name.ToString()
                                       << " is not recorded\n";
            return kInvalidNode;
        }
        DependencyScope& added = mScopes.EmplaceBack();
        added.mScope = name.mScope;
    }
    DependencyScope& scope = mScopes[s];
    uint32 n;
    if (!scope.mFreeNodes.IsEmpty()) {
        n = scope.mFreeNodes.Back();
        scope.mFreeNodes.PopBack();
        scope.mNodes[n] = DependencyNode();
    } else {
        if (scope.mNodes.Size() >= kMaxNodesPerScope) {
            gLogCache.Begin(kLogError) << "ResourceDependencyDb: too many names in one scope, " << name.ToString()
                                       << " is not recorded\n";
            return kInvalidNode;
        }
        n = uint32(scope.mNodes.Size());
        scope.mNodes.EmplaceBack();
    }
    scope.mNodes[n].mName = name.mName;
    mModified = true;
    return MakeNodeId(s, n);
}

void ResourceDependencyDb::SetEdges(uint32 id, const uint32* edges, uint32 count, uint16 flags) {
    DependencyNode* node = NodeOf(id);
    if (!node) return;
    if (count > 0xFFFFu) {
        gLogCache.Begin(kLogError) << "ResourceDependencyDb: " << GetNodeName(id).ToString() << " has " << count
                                   << " dependencies; only 65535 are kept\n";
        count = 0xFFFFu;
    }
    node->mFlags = flags;
    mModified = true;
    if (count == 0) {
        node->mEdgeCount = 0;
        return;
    }
    if (count > node->mEdgeCount) {
        node->mFirstEdge = uint32(mEdges.Size());
        mEdges.Grow(mEdges.Size() + count);
    }
    std::copy(edges, edges + count, mEdges.Data() + node->mFirstEdge);
    node->mEdgeCount = uint16(count);
}

bool ResourceDependencyDb::EdgesMatch(const DependencyNode& node, uint32 classBit, const uint32* kinds,
                                      const DependencyNameList* const* sets) const {
    for (int32 k = 0; k < 3; ++k) {
        uint32 count = 0;
        for (uint32 e = 0; e < node.mEdgeCount; ++e) {
            const uint32 edge = mEdges[node.mFirstEdge + e];
            if ((edge & kEdgeKindMask) != kinds[k]) continue;
            ++count;
            if (!ListHolds(*sets[k], GetNodeName(edge & kEdgeTargetMask))) return false;
        }
        if (count != sets[k]->Size()) return false;
    }
    // No other kinds of this class.
    for (uint32 e = 0; e < node.mEdgeCount; ++e) {
        const uint32 edge = mEdges[node.mFirstEdge + e];
        if ((edge & kEdgeObjectBit) != classBit) continue;
        const uint32 kind = edge & kEdgeKindMask;
        if (kind != kinds[0] && kind != kinds[1] && kind != kinds[2]) return false;
    }
    return true;
}

// kinds and sets in stored order: the E kind, then S, then W.
void ResourceDependencyDb::ReplaceEdgeClass(const ScopedPath& name, uint32 classBit, const uint32* kinds,
                                            const DependencyNameList* const* sets) {
    uint32 id = FindOrAddNode(name);
    if (id == kInvalidNode) return;
    {
        const DependencyNode* node = GetNode(id);
        if (node->mFlags == 0 && EdgesMatch(*node, classBit, kinds, sets)) return;
    }
    // Kept edges of the other class, taken before targets are added (adding
    // may move the nodes).
    Array<uint32> kept;
    {
        const DependencyNode* node = GetNode(id);
        for (uint32 e = 0; e < node->mEdgeCount; ++e) {
            const uint32 edge = mEdges[node->mFirstEdge + e];
            if ((edge & kEdgeObjectBit) != classBit) kept.PushBack(edge);
        }
    }
    Array<uint32> edges;
    auto appendSet = [&](int32 k) {
        for (const ScopedPath& target : *sets[k]) {
            const uint32 targetId = FindOrAddNode(target);
            if (targetId != kInvalidNode) edges.PushBack(targetId | kinds[k]);
        }
    };
    appendSet(0);
    for (uint32 edge : kept) edges.PushBack(edge);
    appendSet(1);
    appendSet(2);
    SetEdges(id, edges.Data(), uint32(edges.Size()), 0);
}

void ResourceDependencyDb::UpdateObjectEdges(const ScopedPath& name, const DependencyNameList& plain,
                                             const DependencyNameList& flag4, const DependencyNameList& flag8) {
    const uint32 kinds[3] = {kEdgeEO, kEdgeSO, kEdgeWO};
    const DependencyNameList* sets[3] = {&flag8, &plain, &flag4};
    ReplaceEdgeClass(name, kEdgeObjectBit, kinds, sets);
}

void ResourceDependencyDb::UpdateResourceEdges(const ScopedPath& name, const DependencyNameList& first,
                                               const DependencyNameList& second, const DependencyNameList& third) {
    const uint32 kinds[3] = {kEdgeER, kEdgeSR, kEdgeWR};
    const DependencyNameList* sets[3] = {&third, &first, &second};
    ReplaceEdgeClass(name, 0, kinds, sets);
}

void ResourceDependencyDb::InheritObjectEdges(const ScopedPath& type, const ScopedPath& parent) {
    const uint32 parentId = FindOrAddNode(parent);
    if (parentId == kInvalidNode) return;
    {
        const DependencyNode* node = GetNode(parentId);
        if (node->mFlags == 0 && node->mEdgeCount == 0) return;
    }
    const uint32 typeId = FindOrAddNode(type);
    if (typeId == kInvalidNode) return;
    const DependencyNode& own = *GetNode(typeId);
    const DependencyNode& from = *GetNode(parentId);
    auto objectCount = [&](const DependencyNode& node) {
        uint32 count = 0;
        for (uint32 e = 0; e < node.mEdgeCount; ++e) count += (mEdges[node.mFirstEdge + e] & kEdgeObjectBit) ? 1 : 0;
        return count;
    };
    if (own.mEdgeCount == from.mEdgeCount && objectCount(own) == objectCount(from)) {
        bool allFound = true;
        for (uint32 e = 0; e < own.mEdgeCount && allFound; ++e) {
            const uint32 edge = mEdges[own.mFirstEdge + e];
            if (!(edge & kEdgeObjectBit)) continue;
            const uint32* first = mEdges.Data() + from.mFirstEdge;
            allFound = std::find(first, first + from.mEdgeCount, edge) != first + from.mEdgeCount;
        }
        if (allFound) return;
    }
    Array<uint32> edges;
    for (uint32 e = 0; e < own.mEdgeCount; ++e) {
        const uint32 edge = mEdges[own.mFirstEdge + e];
        if (!(edge & kEdgeObjectBit)) edges.PushBack(edge);
    }
    for (uint32 e = 0; e < from.mEdgeCount; ++e) {
        const uint32 edge = mEdges[from.mFirstEdge + e];
        if (edge & kEdgeObjectBit) edges.PushBack(edge);
    }
    SetEdges(typeId, edges.Data(), uint32(edges.Size()), 0);
}

void ResourceDependencyDb::RemoveEdgesTo(uint32 id) {
    for (DependencyScope& scope : mScopes) {
        for (DependencyNode& node : scope.mNodes) {
            uint32* run = mEdges.Data() + node.mFirstEdge;
            uint32 kept = 0;
            for (uint32 e = 0; e < node.mEdgeCount; ++e) {
                if ((run[e] & kEdgeTargetMask) != id) run[kept++] = run[e];
            }
            node.mEdgeCount = uint16(kept);
        }
    }
}

void ResourceDependencyDb::RemoveNode(const ScopedPath& name) {
    uint32 id;
    if (!FindNode(name, id)) return;
    NodeOf(id)->mFlags |= DependencyNode::kDeleted;
    mScopes[ScopeIndexOf(id)].mFreeNodes.PushBack(NodeIndexOf(id));
    RemoveEdgesTo(id);
    mModified = true;
}

void ResourceDependencyDb::ClearEdges(const ScopedPath& name) {
    uint32 id;
    if (!FindNode(name, id)) return;
    DependencyNode* node = NodeOf(id);
    if (node->mEdgeCount == 0) return;
    node->mEdgeCount = 0;
    mModified = true;
}

int32 ResourceDependencyDb::GetEdgeCount(const ScopedPath& name) const {
    uint32 id;
    if (!FindNode(name, id)) return -1;
    return GetNode(id)->mEdgeCount;
}

void ResourceDependencyDb::Clear() {
    mScopes.Clear();
    mEdges.Clear();
    mModified = true;
}

void ResourceDependencyDb::Release() {
    mScopes.Clear();
    mEdges.Clear();
}

void ResourceDependencyDb::Compact() {
    HeapArray<uint32, DepsHeap> edges;
    edges.Reserve(mEdges.Size());
    for (DependencyScope& scope : mScopes) {
        for (DependencyNode& node : scope.mNodes) {
            const uint32 first = uint32(edges.Size());
            if (!(node.mFlags & DependencyNode::kDeleted)) {
                for (uint32 e = 0; e < node.mEdgeCount; ++e) {
                    const uint32 edge = mEdges[node.mFirstEdge + e];
                    const DependencyNode* target = GetNode(edge & kEdgeTargetMask);
                    if (target && !(target->mFlags & DependencyNode::kDeleted)) edges.PushBack(edge);
                }
            }
            node.mEdgeCount = uint16(edges.Size() - first);
            node.mFirstEdge = node.mEdgeCount ? first : 0;
        }
    }
    mEdges.Swap(edges);
}

// ---- traversals --------------------------------------------------------------------------

void ResourceDependencyDb::ClearMarks() {
    for (DependencyScope& scope : mScopes) {
        for (DependencyNode& node : scope.mNodes) node.mFlags &= uint16(~DependencyNode::kVisited);
    }
}

// Depth first, every node after the nodes it depends on. An E edge marks its
// target for the rest of the owner's traversal, hiding it from the edges that
// follow; the marks are taken back when the owner is done.
void ResourceDependencyDb::GatherRecursive(uint32 root, DependencyNameList* list, DependencyNameSet* set, bool all) {
    DependencyNode* rootNode = NodeOf(root);
    if (!rootNode || (rootNode->mFlags & DependencyNode::kVisited)) return;
    rootNode->mFlags |= DependencyNode::kVisited;
    Array<WalkFrame> frames;
    Array<uint32> temps;
    frames.PushBack({root, 0, 0});
    while (!frames.IsEmpty()) {
        WalkFrame& frame = frames.Back();
        const DependencyNode& node = *GetNode(frame.mId);
        if (frame.mNext < node.mEdgeCount) {
            const uint32 edge = mEdges[node.mFirstEdge + frame.mNext++];
            const uint32 targetId = edge & kEdgeTargetMask;
            DependencyNode* target = NodeOf(targetId);
            if (!target || (target->mFlags & (DependencyNode::kVisited | DependencyNode::kDeleted))) continue;
            if (edge & kEdgeExcludeBit) {
                target->mFlags |= DependencyNode::kVisited;
                temps.PushBack(targetId);
            } else if ((edge & kEdgeStrongBit) || all) {
                target->mFlags |= DependencyNode::kVisited;
                frames.PushBack({targetId, 0, uint32(temps.Size())});
            }
            continue;
        }
        for (size_t t = frame.mTempBase; t < temps.Size(); ++t) NodeOf(temps[t])->mFlags &= uint16(~DependencyNode::kVisited);
        temps.Resize(frame.mTempBase);
        const ScopedPath name = GetNodeName(frame.mId);
        if (list) list->PushBack(name);
        if (set) set->insert(name);
        frames.PopBack();
    }
}

void ResourceDependencyDb::GatherDependencies(const DependencyNameSet& names, DependencyNameList& out, bool all) {
    for (const ScopedPath& name : names) {
        uint32 id;
        if (FindNode(name, id)) {
            GatherRecursive(id, &out, nullptr, all);
        } else {
            out.PushBack(name);
        }
    }
    ClearMarks();
}

void ResourceDependencyDb::GatherDependencies(const DependencyNameList& names, DependencyNameList& out, bool all) {
    for (const ScopedPath& name : names) {
        uint32 id;
        if (FindNode(name, id)) {
            GatherRecursive(id, &out, nullptr, all);
        } else {
            out.PushBack(name);
        }
    }
    ClearMarks();
}

void ResourceDependencyDb::GatherOne(const ScopedPath& name, DependencyNameList& out, bool all) {
    uint32 id;
    if (FindNode(name, id)) {
        GatherRecursive(id, &out, nullptr, all);
        ClearMarks();
    } else {
        out.PushBack(name);
    }
}

void ResourceDependencyDb::GatherToSet(const DependencyNameSet& names, DependencyNameSet& out, bool all) {
    for (const ScopedPath& name : names) {
        uint32 id;
        if (FindNode(name, id)) {
            GatherRecursive(id, nullptr, &out, all);
        } else {
            out.insert(name);
        }
    }
    ClearMarks();
}

void ResourceDependencyDb::GatherOneToSet(const ScopedPath& name, DependencyNameSet& out, bool all) {
    uint32 id;
    if (FindNode(name, id)) {
        GatherRecursive(id, nullptr, &out, all);
        ClearMarks();
    } else {
        out.insert(name);
    }
}

void ResourceDependencyDb::CollectEvictableTargets(uint32 root, Array<uint32>& candidates) {
    DependencyNode* rootNode = NodeOf(root);
    if (!rootNode || (rootNode->mFlags & DependencyNode::kVisited)) return;
    rootNode->mFlags |= DependencyNode::kVisited;
    Array<WalkFrame> frames;
    Array<uint32> temps;
    frames.PushBack({root, 0, 0});
    while (!frames.IsEmpty()) {
        WalkFrame& frame = frames.Back();
        const DependencyNode& node = *GetNode(frame.mId);
        if (frame.mNext < node.mEdgeCount) {
            const uint32 edge = mEdges[node.mFirstEdge + frame.mNext++];
            const uint32 targetId = edge & kEdgeTargetMask;
            DependencyNode* target = NodeOf(targetId);
            if (!target || (target->mFlags & (DependencyNode::kVisited | DependencyNode::kDeleted))) continue;
            if (edge & kEdgeExcludeBit) {
                target->mFlags |= DependencyNode::kVisited;
                temps.PushBack(targetId);
                candidates.PushBack(targetId);
            } else if (edge & kEdgeStrongBit) {
                target->mFlags |= DependencyNode::kVisited;
                frames.PushBack({targetId, 0, uint32(temps.Size())});
            }
            continue;
        }
        for (size_t t = frame.mTempBase; t < temps.Size(); ++t) NodeOf(temps[t])->mFlags &= uint16(~DependencyNode::kVisited);
        temps.Resize(frame.mTempBase);
        frames.PopBack();
    }
}

void ResourceDependencyDb::CollectEvictable(const DependencyNameSet& roots, DependencyNameSet& out) {
    Array<uint32> candidates;
    for (const ScopedPath& root : roots) {
        uint32 id;
        if (FindNode(root, id)) CollectEvictableTargets(id, candidates);
    }
    for (uint32 id : candidates) {
        if (!(GetNode(id)->mFlags & DependencyNode::kVisited)) out.insert(GetNodeName(id));
    }
    ClearMarks();
}

void ResourceDependencyDb::CollectBoundaryRecursive(uint32 root, DependencyNameSet& out) {
    DependencyNode* rootNode = NodeOf(root);
    if (!rootNode || (rootNode->mFlags & DependencyNode::kVisited)) return;
    rootNode->mFlags |= DependencyNode::kVisited;
    Array<WalkFrame> frames;
    frames.PushBack({root, 0, 0});
    while (!frames.IsEmpty()) {
        WalkFrame& frame = frames.Back();
        const DependencyNode& node = *GetNode(frame.mId);
        if (frame.mNext >= node.mEdgeCount) {
            frames.PopBack();
            continue;
        }
        const uint32 edge = mEdges[node.mFirstEdge + frame.mNext++];
        const uint32 targetId = edge & kEdgeTargetMask;
        DependencyNode* target = NodeOf(targetId);
        if (!target || (target->mFlags & (DependencyNode::kVisited | DependencyNode::kDeleted))) continue;
        if ((edge & kEdgeStrongBit) && !(edge & kEdgeExcludeBit)) {
            target->mFlags |= DependencyNode::kVisited;
            frames.PushBack({targetId, 0, 0});
        } else {
            out.insert(GetNodeName(targetId));
        }
    }
}

void ResourceDependencyDb::CollectBoundary(const ScopedPath& name, DependencyNameSet& out) {
    uint32 id;
    if (!FindNode(name, id)) return;
    CollectBoundaryRecursive(id, out);
    ClearMarks();
}

void ResourceDependencyDb::AppendTargets(const DependencyNode& node, uint32 kind, DependencyNameSet& out) const {
    for (uint32 e = 0; e < node.mEdgeCount; ++e) {
        const uint32 edge = mEdges[node.mFirstEdge + e];
        if (kind != 0xFFFFFFFFu && (edge & kEdgeKindMask) != kind) continue;
        if (IsValidId(edge & kEdgeTargetMask)) out.insert(GetNodeName(edge & kEdgeTargetMask));
    }
}

void ResourceDependencyDb::GetDirectDependencies(const ScopedPath& name, DependencyNameSet& out) const {
    out.clear();
    uint32 id;
    if (FindNode(name, id)) AppendTargets(*GetNode(id), 0xFFFFFFFFu, out);
}

void ResourceDependencyDb::GetStrongDependencies(const ScopedPath& name, DependencyNameSet& out) const {
    out.clear();
    uint32 id;
    if (!FindNode(name, id)) return;
    AppendTargets(*GetNode(id), kEdgeSO, out);
    AppendTargets(*GetNode(id), kEdgeSR, out);
}

void ResourceDependencyDb::GetWeakDependencies(const ScopedPath& name, DependencyNameSet& out) const {
    out.clear();
    uint32 id;
    if (!FindNode(name, id)) return;
    AppendTargets(*GetNode(id), kEdgeWO, out);
    AppendTargets(*GetNode(id), kEdgeWR, out);
}

void ResourceDependencyDb::GetObjectEdges(const ScopedPath& name, DependencyNameList& plain,
                                          DependencyNameList& flag4, DependencyNameList& flag8) const {
    plain.Clear();
    flag4.Clear();
    flag8.Clear();
    uint32 id;
    if (!FindNode(name, id)) return;
    const DependencyNode& node = *GetNode(id);
    for (uint32 e = 0; e < node.mEdgeCount; ++e) {
        const uint32 edge = mEdges[node.mFirstEdge + e];
        if (!IsValidId(edge & kEdgeTargetMask)) continue;
        const uint32 kind = edge & kEdgeKindMask;
        DependencyNameList* list = kind == kEdgeSO ? &plain : kind == kEdgeWO ? &flag4 : kind == kEdgeEO ? &flag8 : nullptr;
        if (list) list->PushBack(GetNodeName(edge & kEdgeTargetMask));
    }
}

bool ResourceDependencyDb::ReplaceObjectTarget(const ScopedPath& name, const ScopedPath& from, const ScopedPath& to) {
    DependencyNameList plain, flag4, flag8;
    GetObjectEdges(name, plain, flag4, flag8);
    bool replaced = false;
    for (DependencyNameList* list : {&plain, &flag4}) {
        // An empty name drops the target.
        bool hasTo = to.mName.IsEmpty();
        for (const ScopedPath& target : *list) hasTo = hasTo || target == to;
        for (uint32 i = 0; i < list->Size(); ++i) {
            if ((*list)[i] != from) continue;
            replaced = true;
            if (hasTo) {
                list->Erase(list->begin() + i);
                --i;
            } else {
                (*list)[i] = to;
                hasTo = true;
            }
        }
    }
    if (replaced) UpdateObjectEdges(name, plain, flag4, flag8);
    return replaced;
}

void ResourceDependencyDb::FindReferrers(const ScopedPath& name, DependencyNameSet& out) const {
    uint32 id;
    if (!FindNode(name, id)) return;
    for (uint32 s = 0; s < mScopes.Size(); ++s) {
        const DependencyScope& scope = mScopes[s];
        for (const DependencyNode& node : scope.mNodes) {
            if (node.mFlags & DependencyNode::kDeleted) continue;
            for (uint32 e = 0; e < node.mEdgeCount; ++e) {
                if ((mEdges[node.mFirstEdge + e] & kEdgeTargetMask) == id) {
                    out.insert(ScopedPath(scope.mScope, node.mName));
                    break;
                }
            }
        }
    }
}

void ResourceDependencyDb::ListNames(DependencyNameList& out) const {
    for (const DependencyScope& scope : mScopes) {
        for (const DependencyNode& node : scope.mNodes) out.PushBack(ScopedPath(scope.mScope, node.mName));
    }
}

// ---- persistence -------------------------------------------------------------------------

CacheKey ResourceDependencyDb::GetKey(int32 platform) {
    CacheKey key;
    key.mPlatform = platform;
    key.mCacheName = GetMiscHeaderName();
    key.mScope = GetRootScope();
    key.mName = Symbol(kStreamName);
    return key;
}

CacheKey ResourceDependencyDb::GetDeltaKey(int32 platform, const String& prefix) {
    String text(prefix);
    text.AppendCStr(kStreamName);
    CacheKey key;
    key.mPlatform = platform;
    key.mCacheName = GetMiscHeaderName();
    const int32 slash = text.FindLastChar('/');
    if (slash < 0) {
        key.mScope = GetRootScope();
        key.mName = Symbol(text);
    } else {
        key.mScope = Symbol(text.CStr(), text.CStr() + slash + 1);
        key.mName = Symbol(text.CStr() + slash + 1, text.CStr() + text.Length());
    }
    return key;
}

void ResourceDependencyDb::Write(Archive& archive, bool withPlatforms) const {
    uint32 version = kVersion;
    uint32 second = kSecondVersion;
    archive.SerializeUInt32(version);
    archive.SerializeUInt32(second);
    if (withPlatforms) {
        uint8 platforms[5];
        std::copy(mPlatforms, mPlatforms + 5, platforms);
        archive.SerializeBytes(platforms, 5);
    }
    uint32 edgeCount = uint32(mEdges.Size());
    archive.SerializeUInt32(edgeCount);
    for (uint32 edge : mEdges) archive.SerializeUInt32(edge);
    uint32 scopeCount = uint32(mScopes.Size());
    archive.SerializeUInt32(scopeCount);
    for (const DependencyScope& scope : mScopes) {
        Symbol scopeName = scope.mScope;
        archive.SerializeSymbol(scopeName);
        uint32 nodeCount = uint32(scope.mNodes.Size());
        archive.SerializeUInt32(nodeCount);
        for (const DependencyNode& node : scope.mNodes) {
            Symbol name = node.mName;
            uint32 first = node.mFirstEdge;
            uint16 count = node.mEdgeCount;
            uint16 flags = uint16(node.mFlags & ~DependencyNode::kVisited);
            archive.SerializeSymbol(name);
            archive.SerializeUInt32(first);
            archive.SerializeUInt16(count);
            archive.SerializeUInt16(flags);
        }
    }
}

bool ResourceDependencyDb::Read(Archive& archive, bool withPlatforms) {
    Clear();
    auto refuse = [&](const char* what, int32 error) {
        LogDamaged(what);
        archive.Fail(error);
        Clear();
        return false;
    };
    uint32 version = 0;
    uint32 second = 0;
    archive.SerializeUInt32(version);
    if (archive.HasFailed()) return refuse("truncated", kArchiveTruncated);
    if (version != kVersion) {
        archive.Fail(kArchiveOutdated);
        gLogCache.Begin(kLogWarning) << "ResourceDependencyDb: outdated database (version " << version
                                     << "); it will be rebuilt\n";
        Clear();
        return false;
    }
    archive.SerializeUInt32(second);
    if (archive.HasFailed()) return refuse("truncated", kArchiveTruncated);
    if (second != kSecondVersion) {
        archive.Fail(kArchiveOutdated);
        gLogCache.Begin(kLogWarning) << "ResourceDependencyDb: outdated database (version " << second
                                     << "); it will be rebuilt\n";
        Clear();
        return false;
    }
    if (withPlatforms) {
        uint8 platforms[5] = {};
        archive.SerializeBytes(platforms, 5);
        if (archive.HasFailed()) return refuse("truncated", kArchiveTruncated);
        std::copy(platforms, platforms + 5, mPlatforms);
    }
    uint32 edgeCount = 0;
    archive.SerializeUInt32(edgeCount);
    if (archive.HasFailed()) return refuse("truncated", kArchiveTruncated);
    // The count is not trusted for the reservation: the edges are read one by
    // one and the reading stops at the end of the data.
    mEdges.Reserve(std::min<uint32>(edgeCount, 0x10000u));
    for (uint32 e = 0; e < edgeCount; ++e) {
        uint32 edge = 0;
        archive.SerializeUInt32(edge);
        if (archive.HasFailed()) return refuse("truncated edges", kArchiveTruncated);
        if (!IsKnownKind(edge)) return refuse("unknown edge kind", kArchiveFailed);
        mEdges.PushBack(edge);
    }
    uint32 scopeCount = 0;
    archive.SerializeUInt32(scopeCount);
    if (archive.HasFailed()) return refuse("truncated", kArchiveTruncated);
    if (scopeCount > kMaxScopes) return refuse("scope count", kArchiveFailed);
    for (uint32 s = 0; s < scopeCount; ++s) {
        DependencyScope& scope = mScopes.EmplaceBack();
        archive.SerializeSymbol(scope.mScope);
        uint32 nodeCount = 0;
        archive.SerializeUInt32(nodeCount);
        if (archive.HasFailed()) return refuse("truncated scopes", kArchiveTruncated);
        if (nodeCount > kMaxNodesPerScope) return refuse("node count", kArchiveFailed);
        for (uint32 n = 0; n < nodeCount; ++n) {
            DependencyNode node;
            archive.SerializeSymbol(node.mName);
            archive.SerializeUInt32(node.mFirstEdge);
            archive.SerializeUInt16(node.mEdgeCount);
            archive.SerializeUInt16(node.mFlags);
            if (archive.HasFailed()) return refuse("truncated nodes", kArchiveTruncated);
            if (uint64(node.mFirstEdge) + node.mEdgeCount > edgeCount) return refuse("edge run", kArchiveFailed);
            node.mFlags &= uint16(~DependencyNode::kVisited);
            if (node.mFlags & DependencyNode::kDeleted) scope.mFreeNodes.PushBack(n);
            scope.mNodes.PushBack(node);
        }
    }
    for (uint32 edge : mEdges) {
        if (!IsValidId(edge & kEdgeTargetMask)) return refuse("edge target", kArchiveFailed);
    }
    // What was read is what is stored: nothing to write until something
    // changes (a refused read leaves the database cleared and modified, so
    // that the next flush rewrites it).
    mModified = false;
    return true;
}

void ResourceDependencyDb::Load() {
    const CacheKey key = GetKey(0);
    if (!mStore->Exists(key)) return;
    ByteBuffer bytes;
    if (!mStore->Read(key, bytes)) {
        gLogCache.Begin(kLogWarning) << "ResourceDependencyDb: could not read the stored database\n";
        return;
    }
    ByteArrayReader reader;
    reader.SetBuffer(bytes);
    Read(reader, true);
}

void ResourceDependencyDb::BuildGraphDump(String& out) const {
    StringStream text;
    text << "digraph \"Resource Deps\" {\n";
    for (const DependencyScope& scope : mScopes) {
        for (const DependencyNode& node : scope.mNodes) {
            if ((node.mFlags & DependencyNode::kDeleted) || node.mEdgeCount == 0) continue;
            for (uint32 e = 0; e < node.mEdgeCount; ++e) {
                const uint32 edge = mEdges[node.mFirstEdge + e];
                const uint32 targetId = edge & kEdgeTargetMask;
                if (!IsValidId(targetId)) continue;
                const ScopedPath target = GetNodeName(targetId);
                text << "\t\"" << scope.mScope.c_str() << node.mName.c_str() << "\" -> \"" << target.mScope.c_str()
                     << target.mName.c_str() << "\" // <" << GetEdgeKindLabel(edge) << ">\n";
            }
        }
    }
    text << "}\n\n";
    out = text;
}

void ResourceDependencyDb::Flush() {
    if (mStore->IsStripped()) return;
    uint8 active[5] = {};
    mStore->GetActivePlatforms(active);
    for (int32 p = 0; p < 5; ++p) {
        if (active[p] && !mPlatforms[p]) mModified = true;
        mPlatforms[p] = active[p] ? 1 : 0;
    }
    if (!mModified || !mSaveEnabled) return;
    Compact();
    const uint64 stamp = mStore->GetCurrentFileTime();
    bool written = true;
    for (int32 p = 0; p < 5; ++p) {
        if (!active[p]) continue;
        ByteBuffer bytes;
        ByteArrayWriter writer;
        writer.Begin(bytes);
        Write(writer, p == 0);
        writer.End();
        if (!mStore->Write(GetKey(p), bytes, stamp)) {
            written = false;
            gLogCache.Begin(kLogError) << "ResourceDependencyDb: could not write the database for platform "
                                       << p << "\n";
        }
    }
    String dump;
    BuildGraphDump(dump);
    mStore->WriteGraphDump(dump);
    // Once every copy is stored the database is clean again: later flushes
    // of an unchanged database (session closes, shutdown) write nothing.
    // A failed copy keeps it modified so that the next flush tries again.
    if (written) mModified = false;
}

void ResourceDependencyDb::WriteDelta(const String& prefix, const DependencyNameSet& names, bool clearModified) {
    ByteBuffer bytes;
    ByteArrayWriter writer;
    writer.Begin(bytes);
    Array<uint32> ids;
    for (const ScopedPath& name : names) {
        uint32 id;
        if (FindNode(name, id) && GetNode(id)->mEdgeCount > 0) ids.PushBack(id);
    }
    uint32 recordCount = uint32(ids.Size());
    writer.SerializeUInt32(recordCount);
    for (uint32 id : ids) {
        const DependencyNode& node = *GetNode(id);
        ScopedPath name = GetNodeName(id);
        uint16 flags = uint16(node.mFlags & ~DependencyNode::kVisited);
        Array<uint32> edges;
        for (uint32 e = 0; e < node.mEdgeCount; ++e) {
            const uint32 edge = mEdges[node.mFirstEdge + e];
            if (IsValidId(edge & kEdgeTargetMask)) edges.PushBack(edge);
        }
        uint32 edgeCount = uint32(edges.Size());
        writer.SerializeSymbol(name.mScope);
        writer.SerializeSymbol(name.mName);
        writer.SerializeUInt16(flags);
        writer.SerializeUInt32(edgeCount);
        for (uint32 edge : edges) {
            ScopedPath target = GetNodeName(edge & kEdgeTargetMask);
            uint8 kind = uint8((edge >> 24) & 0xE0);
            writer.SerializeSymbol(target.mScope);
            writer.SerializeSymbol(target.mName);
            writer.SerializeUInt8(kind);
        }
    }
    writer.End();
    uint8 active[5] = {};
    mStore->GetActivePlatforms(active);
    for (int32 p = 0; p < 5; ++p) {
        if (active[p] && !mStore->Write(GetDeltaKey(p, prefix), bytes, 0))
            gLogCache.Begin(kLogError) << "ResourceDependencyDb: could not write the partial database " << prefix
                                       << "\n";
    }
    if (clearModified) mModified = false;
}

void ResourceDependencyDb::MountDelta(const String& prefix) {
    const CacheKey key = GetDeltaKey(0, prefix);
    if (!mStore->Exists(key)) return;
    ByteBuffer bytes;
    if (!mStore->Read(key, bytes)) return;
    struct Edge {
        ScopedPath mTarget;
        uint8 mKind;
    };
    struct Record {
        ScopedPath mName;
        uint16 mFlags;
        uint32 mFirstEdge;
        uint32 mEdgeCount;
    };
    // The whole partial copy is read and checked before anything is applied.
    ByteArrayReader reader;
    reader.SetBuffer(bytes);
    Array<Record> records;
    Array<Edge> edges;
    uint32 recordCount = 0;
    reader.SerializeUInt32(recordCount);
    bool ok = !reader.HasFailed();
    for (uint32 r = 0; ok && r < recordCount; ++r) {
        Record record{};
        reader.SerializeSymbol(record.mName.mScope);
        reader.SerializeSymbol(record.mName.mName);
        reader.SerializeUInt16(record.mFlags);
        reader.SerializeUInt32(record.mEdgeCount);
        record.mFirstEdge = uint32(edges.Size());
        ok = !reader.HasFailed() && record.mEdgeCount <= 0xFFFFu;
        for (uint32 e = 0; ok && e < record.mEdgeCount; ++e) {
            Edge edge{};
            reader.SerializeSymbol(edge.mTarget.mScope);
            reader.SerializeSymbol(edge.mTarget.mName);
            reader.SerializeUInt8(edge.mKind);
            ok = !reader.HasFailed() && (edge.mKind & 0x1F) == 0 && IsKnownKind(uint32(edge.mKind) << 24);
            edges.PushBack(edge);
        }
        records.PushBack(record);
    }
    if (!ok) {
        gLogCache.Begin(kLogError) << "ResourceDependencyDb: damaged partial database " << prefix << " refused\n";
        return;
    }
    for (const Record& record : records) {
        const uint32 id = FindOrAddNode(record.mName);
        if (id == kInvalidNode) continue;
        Array<uint32> list;
        for (uint32 e = 0; e < record.mEdgeCount; ++e) {
            const Edge& edge = edges[record.mFirstEdge + e];
            const uint32 target = FindOrAddNode(edge.mTarget);
            if (target != kInvalidNode) list.PushBack(target | (uint32(edge.mKind) << 24));
        }
        SetEdges(id, list.Data(), uint32(list.Size()), uint16(record.mFlags & ~DependencyNode::kVisited));
    }
}

// ---- registry seam ---------------------------------------------------------------------

ResourceDependencyDb* CreateRegistryDependencyDb(DependencyStore* store) {
    void* block = MemAlloc(&gHeapDeps, sizeof(ResourceDependencyDb), true);
    ResourceDependencyDb* database = new (block) ResourceDependencyDb(store);
    database->Load();
    return database;
}

void DestroyRegistryDependencyDb(void* database) {
    if (!database) return;
    ResourceDependencyDb* db = static_cast<ResourceDependencyDb*>(database);
    db->Release();
    db->~ResourceDependencyDb();
    MemFree(&gHeapDeps, db);
}

ResourceDependencyDb* GetRegistryDependencyDb(const ObjectTypeRegistry& registry) {
    return static_cast<ResourceDependencyDb*>(registry.GetDependencies());
}

void ReportTypeDerivation(ResourceDependencyDb* database, ObjectType* type) {
    if (!database || !type || !type->GetParent()) return;
    database->InheritObjectEdges(type->GetScopedName(), type->GetParent()->GetScopedName());
}

namespace {

void ToNameList(const DependencyCollector::TypeSet& types, DependencyNameList& out) {
    for (ObjectType* type : types) out.PushBack(type->GetScopedName());
    std::sort(out.begin(), out.end(), ScopedPathLess());
}

}  // namespace

void CollectTypeDependencies(ResourceDependencyDb* database, ObjectType* type, Object* prototype) {
    if (!database || !type || !prototype) return;
    DependencyCollector collector;
    collector.Reset(DependencyCollector::kCollectPlainTypes | DependencyCollector::kCollectFlaggedTypes);
    SerializeObject(prototype, collector, true);
    DependencyNameList plain;
    DependencyNameList flag4;
    DependencyNameList flag8;
    ToNameList(collector.GetPlainRefs(), plain);
    ToNameList(collector.GetFlag4Refs(), flag4);
    ToNameList(collector.GetFlag8Refs(), flag8);
    database->UpdateObjectEdges(type->GetScopedName(), plain, flag4, flag8);
}

void* DependencyDbHooks::CreateDependencyDatabase(ObjectTypeRegistry&) {
    mDatabase = CreateRegistryDependencyDb(mStore);
    return mDatabase;
}

void DependencyDbHooks::DestroyDependencyDatabase(void* database) {
    if (database == mDatabase) mDatabase = nullptr;
    DestroyRegistryDependencyDb(database);
}

void DependencyDbHooks::ReportDerivation(ObjectType* type) { ReportTypeDerivation(mDatabase, type); }

void DependencyDbHooks::CollectTypeDependencies(ObjectType* type, Object* prototype) {
    ::CollectTypeDependencies(mDatabase, type, prototype);
}

void DependencyDbHooks::ReplaceMeshDependency(ObjectType* type, const String& oldMesh, const String& newMesh) {
    if (!mDatabase || !type) return;
    ScopedPath from, to;
    if (!GetMeshLink().GetMeshName(oldMesh, from)) return;  // the next build collects a new mesh
    if (!GetMeshLink().GetMeshName(newMesh, to)) to = ScopedPath();  // no mesh now: the old one goes
    mDatabase->ReplaceObjectTarget(type->GetScopedName(), from, to);
}

void DependencyDbHooks::Flush(ObjectTypeRegistry&, int32) {
    if (mDatabase) mDatabase->Flush();
}

void DependencyDbHooks::RemoveTypeDependencies(ObjectTypeRegistry& registry, ObjectType* type) {
    if (ResourceDependencyDb* database = GetRegistryDependencyDb(registry)) database->RemoveNode(type->GetScopedName());
}
