#include "resources/ResourcePins.h"

#include <set>

#include "Base/RunEnv.h"
#include "Base/Watchdog.h"
#include "Base/Log.h"
#include "Base/Memory.h"
#include "Base/String.h"
#include "resources/DependencyDb.h"
#include "resources/ResourceMgr.h"
#include "resources/cache/CacheMgr.h"
#include "types/ObjectType.h"
#include "types/ObjectTypeRegistry.h"

namespace {

struct FixedName {
    const char* mScope;
    const char* mName;
};

// The world roots, the client root and the manager roots.
constexpr FixedName kWorldRoots[] = {
    {"/NE/Types/Engine/", "Server"},
    {"/NE/Types/Framework/", "RegionMgrImpl"},
};
constexpr FixedName kClientRoot = {"/NE/Types/Engine/", "Client"};
constexpr FixedName kManagerRoots[] = {
    {"/NE/Types/Effects/", "EffectsMgrImpl"},  {"/NE/Types/UI/", "OverlayMgrImpl"},
    {"/NE/Types/UISys/", "FlashMgrImpl"},      {"/NE/Types/Drivers/", "GraphicsWorker"},
    {"/NE/Types/Drivers/", "GraphicsSysImpl"}, {"/NE/Types/Drivers/", "SoundSysImpl"},
    {"/NE/Types/Drivers/", "GfxDriverObj"},    {"/NE/Types/Physics/", "MaterialLibrary"},
};

ScopedPath MakeName(const FixedName& fixed) { return ScopedPath(Symbol(fixed.mScope), Symbol(fixed.mName)); }

template <class Set>
void InsertWorldRoots(Set& names) {
    for (const FixedName& fixed : kWorldRoots) names.insert(MakeName(fixed));
}
template <class Set>
void InsertClientAndManagerRoots(Set& names) {
    for (const FixedName& fixed : kManagerRoots) names.insert(MakeName(fixed));
    names.insert(MakeName(kClientRoot));
}

bool IsFixedName(const ScopedPath& name) {
    if (name == MakeName(kClientRoot)) return true;
    for (const FixedName& fixed : kWorldRoots)
        if (name == MakeName(fixed)) return true;
    for (const FixedName& fixed : kManagerRoots)
        if (name == MakeName(fixed)) return true;
    return false;
}

using RootSet = std::set<ScopedPath, ScopedPathOrder, StlAllocator<ScopedPath, BaseHeap>>;

// Kept to the end of the process: pins held by objects destroyed during
// static clean-up still find the lists they leave.
struct PinState {
    RootSet mRoots;
    Array<WeakPtr<ResourcePin>> mPins;
};

PinState& State() {
    static PinState* sState = new PinState();
    return *sState;
}

}  // namespace

ResourcePin::~ResourcePin() {
    PinState& state = State();
    SmartPtrNode* own = mSelf.GetNode();
    for (uint32 i = 0; i < state.mPins.Size();) {
        WeakPtr<ResourcePin>& pin = state.mPins[i];
        if (pin.GetNode() == own || !pin.IsValid())
            state.mPins.Erase(state.mPins.begin() + i);
        else
            ++i;
    }
    if (!mName.mName.IsEmpty() && !IsFixedName(mName)) state.mRoots.erase(mName);
    mSelf.Reset();
}

SmartPtr<ResourcePin> AcquirePin(const ScopedPath& name) {
    PinState& state = State();
    if (state.mRoots.empty()) {
        InsertWorldRoots(state.mRoots);
        InsertClientAndManagerRoots(state.mRoots);
    }
    if (name.mName.IsEmpty() || IsFixedName(name)) return SmartPtr<ResourcePin>();
    for (const WeakPtr<ResourcePin>& weak : state.mPins) {
        SmartPtr<ResourcePin> live = weak.Lock();
        if (live && live->mName == name) return live;
    }
    SmartPtr<ResourcePin> pin = MakeSmart<ResourcePin>();
    if (!pin) return pin;
    pin->mName = name;
    pin->mSelf = pin;
    state.mRoots.insert(name);
    state.mPins.PushBack(WeakPtr<ResourcePin>(pin));
    return pin;
}

SmartPtr<ResourcePin> AcquirePin(const String& path) {
    if (path.IsEmpty()) return SmartPtr<ResourcePin>();
    return AcquirePin(ScopedPath(path, GetRootScope()));
}

const Array<WeakPtr<ResourcePin>>& GetPinList() { return State().mPins; }

void GetRootNames(Array<ScopedPath>& out) {
    for (const ScopedPath& name : State().mRoots) out.PushBack(name);
}

bool IsRootName(const ScopedPath& name) { return State().mRoots.count(name) != 0; }

// ---- names for load batches -------------------------------------------------------------------

void AddWorldRootNames(LoadNameSet& names, bool all) {
    InsertWorldRoots(names);
    if (all || GetRunSwitches().mClient) InsertClientAndManagerRoots(names);
}

void AddAllRootNames(LoadNameSet& names) {
    InsertWorldRoots(names);
    names.insert(MakeName(kClientRoot));
    for (const FixedName& fixed : kManagerRoots) names.insert(MakeName(fixed));
    RequestResourceScan();
}

void AddManagerRootNames(LoadNameSet& names) {
    for (const FixedName& fixed : kManagerRoots) names.insert(MakeName(fixed));
}

void RequestResourceScan() { ResourceMgr::Get().RequestScan(false); }

void AddNameForPath(LoadNameSet& names, const String& path) {
    if (path.IsEmpty()) return;
    ObjectTypeRegistry& registry = ObjectTypeRegistry::Get();
    ObjectType* type = registry.FindType(path);
    if (!type) {
        ObjectType* cls = ResourceMgr::Get().GetClassForFile(path);
        if (cls) type = registry.CreateRuntimeType(ScopedPath(path, GetRootScope()), cls);
    }
    if (type) names.insert(type->GetScopedName());
}

// ---- flushing ---------------------------------------------------------------------------------

uint32 CollectEvictable() {
    PinState& state = State();
    if (state.mRoots.empty()) return 0;
    ObjectTypeRegistry& registry = ObjectTypeRegistry::Get();
    ResourceDependencyDb* database = GetRegistryDependencyDb(registry);
    if (!database) return 0;
    DependencyNameSet roots;
    for (const ScopedPath& name : state.mRoots) roots.insert(name);
    DependencyNameSet evictable;
    database->CollectEvictable(roots, evictable);
    ResourceMgr& manager = ResourceMgr::Get();
    uint32 unloaded = 0;
    for (const ScopedPath& name : evictable) {
        ObjectType* type = registry.FindTypeInScope(name);
        if (!type || !manager.IsLoaded(type)) continue;
        manager.UnloadType(type);
        ++unloaded;
    }
    return unloaded;
}

void RunResourceFlushStep(uint32& batchFlags) {
    ResourceMgr& manager = ResourceMgr::Get();
    // Tests keep the bounded pass so that what they hold stays warm.
    if (manager.IsInitialised()) manager.Flush((GetRunFlags() & kRunFlagInTest) == 0);
    ObjectTypeRegistry& registry = ObjectTypeRegistry::Get();
    if (batchFlags & kBatchFlush) {
        batchFlags &= ~uint32(kBatchFlush);
        if (manager.IsInitialised()) CollectEvictable();
        registry.CompactInstances(true);
        MemTrim(0);
    } else {
        registry.CompactInstances(false);
    }
    if (CacheMgr* cache = CacheMgr::GetIfCreated()) cache->Purge();
}
