#pragma once
// Resource classes and their handlers.
//
// Every concrete ResourceBase subclass is a resource class. At start-up the
// resource manager asks one instance of each class how its resources are
// stored and keeps the answers in a ResourceClassInfo per class: cached or
// not, source-file extensions, platforms, load priority, the cache stream
// names of its group, and the handler of the resource driver that is told
// when one of its resources is prepared, loaded, unloaded or changed.
#include "Base/Array.h"
#include "Base/SmartPtr.h"
#include "Base/Symbol.h"
#include "Base/Types.h"

class Object;
class ObjectType;
class ResourceBase;
class ResourceDriver;
struct ResourceEntry;

NS_DECLARE_HEAP(gHeapResourceMgr);  // "ResourceMgr"
using ResourceMgrHeap = OnHeap<&gHeapResourceMgr>;

enum ResourceEvent : int32 {
    kResourcePrepare = 0,   // before the data is read; false cancels the load
    kResourceLoadedEvent = 1,  // after the data is read; false fails the load
    kResourceUnloadedEvent = 2,  // data released, or its load failed
    kResourceChanged = 3,   // changed while loaded
};

// The member function of a driver that receives resource events.
using ResourceCallback = bool (ResourceDriver::*)(ResourceEvent event, const WeakPtr<ResourceBase>& resource);

// A driver's callback bound to the driver through a weak handle, so that the
// handler can outlive its driver and then reports itself unbound. Copies
// share the driver's control block (one more weak count each).
class ResourceHandler {
public:
    ResourceHandler() = default;
    ResourceHandler(const WeakPtr<Object>& driver, ResourceCallback function);

    // The driver still exists and a function is set.
    bool IsBound() const;
    // The driver, or null once it is gone.
    ResourceDriver* GetOwner() const;
    // Two handlers are the same when their functions are.
    ResourceCallback GetIdentity() const { return mFunction; }
    bool IsSameAs(const ResourceHandler& other) const { return mFunction == other.mFunction && mFunction; }
    // Calls the driver with the event and a weak handle to the resource.
    // False when unbound.
    bool Call(ResourceEvent event, const SmartPtr<Object>& resource) const;
    // Drops the driver reference and the function.
    void Reset();
    SmartPtrNode* GetDriverNode() const { return mDriver.GetNode(); }

private:
    WeakPtr<Object> mDriver;
    ResourceCallback mFunction = nullptr;
};

// What Init learns of one class (and what RegisterClass takes).
struct ResourceClassDesc {
    static constexpr uint32 kPlatformCount = 8;

    ObjectType* mClass = nullptr;
    bool mRegistered = false;   // found by Init
    bool mCached = false;       // loads from the content cache
    bool mScanSources = false;  // loads from source files with extensions
    int32 mCacheVersion = 0;
    const char* const* mExtensions = nullptr;  // null-terminated, owned by the class
    uint8 mPlatforms[kPlatformCount] = {};
    int32 mPriority = 90;
    int32 mPlatformIndex = 8;
    Symbol mHeaderStream;
    Symbol mBodyStream;
    Symbol mExtraStream;
    int32 mDepth = -1;  // 1 for ResourceBase itself, 2 for a direct subclass...
};

// The manager's record of one class; never moves once made.
struct ResourceClassInfo : ResourceClassDesc {
    int32 mInitPlatformIndex = 8;  // the platform index Init chose
    HeapArray<ResourceEntry*, ResourceMgrHeap> mEntries;  // in creation order
    ResourceHandler mHandler;
    int32 mHandlerValue = -1;
    // Source files of this class found by the file search (RegisterFoundFile).
    HeapArray<ScopedPath, ResourceMgrHeap> mFoundFiles;

    bool HasHandler() const { return mHandler.IsBound(); }
    bool IsPlatformBuilt(int32 platform) const {
        return platform >= 0 && platform < int32(kPlatformCount) && mPlatforms[platform] != 0;
    }
};
