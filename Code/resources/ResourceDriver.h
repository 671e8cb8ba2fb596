#pragma once
// Resource drivers ("/NE/Types/Base/ResourceDriver"): the systems that need a
// step of their own when a resource of some class is prepared, loaded,
// unloaded or changed (graphics devices, sound, scripts, user interface,
// physics). A driver registers, per resource class, a handler (one of its
// member functions) and a value in its RegisterResourceHandlers; the resource
// manager gives each class the handler of its closest registered ancestor and
// takes a value of 0 or more as the cache platform the class loads.
#include "Base/Array.h"
#include "Base/SmartPtr.h"
#include "Base/String.h"
#include "resources/ResourceClass.h"
#include "types/Object.h"
#include "types/TypeDecl.h"

// One driver's handlers, ordered by class address; a class is present once
// (the first registration stays).
class ResourceHandlerMap {
public:
    struct Entry {
        ObjectType* mClass;
        ResourceHandler mHandler;
        int32 mValue;
    };

    // False (and nothing changed) when the class is already present.
    bool Insert(ObjectType* resourceClass, const ResourceHandler& handler, int32 value);
    const Entry* Find(const ObjectType* resourceClass) const;
    uint32 Size() const { return uint32(mEntries.Size()); }
    const Entry* begin() const { return mEntries.begin(); }
    const Entry* end() const { return mEntries.end(); }
    void Clear() { mEntries.Clear(); }

private:
    HeapArray<Entry, ResourceMgrHeap> mEntries;
};

class ResourceDriver : public Object {
    NS_DECLARE_CLASS(ResourceDriver, Object)
public:
    // Fills the map, normally with RegisterDriverCallback.
    virtual void RegisterResourceHandlers(ResourceHandlerMap& map) = 0;  // 23
};

// Inserts {resourceClass -> handler of driver's member function, value};
// a class already in the map keeps its first entry.
template <class D>
void RegisterDriverCallback(ResourceHandlerMap& map, const WeakPtr<Object>& driver,
                            bool (D::*function)(ResourceEvent, const WeakPtr<ResourceBase>&), ObjectType* resourceClass,
                            int32 value) {
    static_assert(std::is_base_of_v<ResourceDriver, D>, "handlers are member functions of resource drivers");
    ResourceHandler handler(driver, static_cast<ResourceCallback>(function));
    map.Insert(resourceClass, handler, value);
}

// Installs a driver (ResourceMgr::RegisterDriver inside deferred loading) and
// loads again, to completion, the resources whose handler changed.
void LoadAllNow(SmartPtr<ResourceDriver> driver);
