#include "resources/ResourceDriver.h"

#include "resources/ResourceMgr.h"
#include "types/RegistryLock.h"
#include "types/ResourceBase.h"

NS_IMPLEMENT_CLASS(ResourceDriver, Object, "/NE/Types/Base/")

// ---- ResourceHandlerMap ---------------------------------------------------------------------

bool ResourceHandlerMap::Insert(ObjectType* resourceClass, const ResourceHandler& handler, int32 value) {
    Entry* at = mEntries.begin();
    while (at != mEntries.end() && at->mClass < resourceClass) ++at;
    if (at != mEntries.end() && at->mClass == resourceClass) return false;
    mEntries.InsertOne(at, Entry{resourceClass, handler, value});
    return true;
}

const ResourceHandlerMap::Entry* ResourceHandlerMap::Find(const ObjectType* resourceClass) const {
    for (const Entry& entry : mEntries)
        if (entry.mClass == resourceClass) return &entry;
    return nullptr;
}

// ---- LoadAllNow -----------------------------------------------------------------------------

void LoadAllNow(SmartPtr<ResourceDriver> driver) {
    ResourceMgr& manager = ResourceMgr::Get();
    manager.BeginDeferredLoading();
    {
        HeapArray<ScopedPath, ResourceMgrHeap> names;
        manager.RegisterDriver(driver.Get(), names);
        // Load again, at once, what the driver now handles.
        for (const ScopedPath& name : names) {
            TypeRes reference;
            manager.ResolveByName(reference, name, ResourceBase::GetTypeDesc());
            if (ResourceBase* resource = reference.GetAs<ResourceBase>()) {
                RegistryLock& lock = RegistryLock::Get();
                lock.PushEager(true);
                resource->Load();
                lock.PopEager();
            }
        }
    }
    manager.EndDeferredLoading();
}
