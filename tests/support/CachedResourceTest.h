#pragma once
// A resource manager over a fake content cache, for tests that load cached
// resources by path: each test starts with a new cache and a manager, and
// Restart gives a new run of the manager over the same cache.
#include <gtest/gtest.h>

#include <vector>

#include "resources/ResourceLoad.h"
#include "resources/ResourceMgr.h"
#include "resources/cache/CacheMgr.h"
#include "support/FakeCacheBackend.h"
#include "types/ObjectType.h"

class CachedResourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        mPrevious = SetCacheBackendFactory(&MakeFake);
        CacheMgr::Get();
        ResourceMgr::Get().Init();
        GetResourceLoadCounters() = ResourceLoadCounters();
    }
    void TearDown() override {
        ResourceMgr::Get().Shutdown();
        ShutdownCache();
        SetCacheBackendFactory(mPrevious);
    }

    static void Restart() {
        ResourceMgr::Get().Shutdown();
        ResourceMgr::Get().Init();
        GetResourceLoadCounters() = ResourceLoadCounters();
    }
    // The entry of a resource by path (null when the path names none).
    static ResourceEntry* Resolve(const char* path) {
        TypeRes reference;
        ResourceMgr& manager = ResourceMgr::Get();
        manager.ResolveByPath(reference, String(path), nullptr);
        ResourceEntry* entry = manager.FindEntry(reference.GetType());
        return entry && entry->mObject ? entry : nullptr;
    }
    // Loads the entry's object now (or asynchronously, delivered at once).
    static void Load(ResourceEntry* entry, bool async = false) {
        if (!entry) return;
        ResourceMgr::Get().Load(entry->mObject, true, async, false, false);
        if (async) FlushCache();
    }
    template <class T>
    static T* Loaded(const char* path) {
        ResourceEntry* entry = Resolve(path);
        Load(entry);
        return entry ? ObjectCast<T>(entry->mObject.Get()) : nullptr;
    }
    // The bytes the cache holds for one of the entry's streams, or null.
    static std::vector<uint8>* Stored(const char* path, ResourceStream stream) {
        ResourceEntry* entry = Resolve(path);
        if (!entry || !gFake) return nullptr;
        auto it = gFake->mEntries.find(FakeCacheBackend::MakeKey(MakeResourceCacheKey(*entry, stream)));
        return it == gFake->mEntries.end() ? nullptr : &it->second.bytes;
    }
    static void Drop(const char* path, ResourceStream stream) {
        ResourceEntry* entry = Resolve(path);
        if (entry && gFake) gFake->mEntries.erase(FakeCacheBackend::MakeKey(MakeResourceCacheKey(*entry, stream)));
    }

    static inline FakeCacheBackend* gFake = nullptr;

private:
    static CacheThread* MakeFake(const String&, Symbol) {
        gFake = new FakeCacheBackend();
        return gFake;
    }
    CacheBackendFactory mPrevious = nullptr;
};
