#pragma once
// An in-memory cache backend for tests of the cache manager and the cache
// archives. It keeps entries in a map and serves queued requests when the
// manager calls Update (no thread). Knobs:
//   holdUpdates   Update hands nothing back while it is above 0 (counted
//                 down by one per Update), so a test sees requests in flight;
//   holdReads     reads stay queued until cleared;
//   failWrites    writes come back failed and are not stored.
// Writes with compression 1 are compressed with the real block format into
// the manager's stored buffer, as the cache thread does.
#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "resources/cache/CacheMgr.h"
#include "resources/cache/CacheThread.h"

class FakeCacheBackend : public CacheThread {
public:
    struct Entry {
        std::vector<uint8> bytes;  // unpacked
        bool compressed = false;
        uint64 modified = 0;
    };
    using Key = std::tuple<int32, std::string, std::string, std::string>;
    static Key MakeKey(const CacheKey& k) {
        return Key(k.mPlatform, k.mCacheName.GetText(), k.mScope.GetText(), k.mName.GetText());
    }

    std::map<Key, Entry> mEntries;
    std::vector<CacheRequest*> mQueued;
    int32 holdUpdates = 0;
    bool holdReads = false;
    bool failWrites = false;
    uint32 updates = 0;
    uint32 cancels = 0;
    uint32 boosts = 0;
    uint32 queuedReads = 0;
    uint32 pauseCount = 0;
    uint32 throttle = 0;
    uint32 contextsOut = 0;
    CacheFilter filter;
    CacheStatistics stats;

    void Put(const CacheKey& key, const std::vector<uint8>& bytes, bool compressed = false) {
        Entry& e = mEntries[MakeKey(key)];
        e.bytes = bytes;
        e.compressed = compressed;
        e.modified = 1;
    }
    const Entry* Find(const CacheKey& key) const {
        auto it = mEntries.find(MakeKey(key));
        return it == mEntries.end() ? nullptr : &it->second;
    }

    void AddCacheLocation(const String&) override {}
    void RemoveCacheLocation(const String&) override {}
    bool IsIdle() override { return mQueued.empty() && mCancelled.empty(); }
    void Stop() override {}
    void Purge() override {}
    bool Exists(const CacheKey& key, bool) override { return Find(key) != nullptr; }
    int32 GetSize(const CacheKey& key) override {
        const Entry* e = Find(key);
        return e ? int32(e->bytes.size()) : -1;
    }
    uint64 GetTimeStamp(const CacheKey& key) override {
        const Entry* e = Find(key);
        return e ? e->modified : 0;
    }
    bool IsCompressed(const CacheKey& key) override {
        const Entry* e = Find(key);
        return e && e->compressed;
    }
    void RegisterCacheName(Symbol, int32) override {}
    void SetReadThrottle(uint32 mb) override { throttle = mb; }
    const CacheStatistics& GetStatistics() override { return stats; }
    void ResetStatistics() override {}
    void TickStatistics(const CacheStatistics&) override {}
    void WriteCacheReports() override {}
    void ListKeys(Array<CacheKey>&, const uint8*) override {}
    void ListCacheFilePaths(Array<String>&, const uint8*) override {}
    bool HasSingleLocation() override { return true; }
    bool Unused19() override { return false; }
    void Queue(CacheRequest* request) override {
        if (request->mKind == kCacheRead) ++queuedReads;
        mQueued.push_back(request);
    }
    void Unused21() override {}

    void Update(CacheRequestQueue* completed, const Deadline&) override {
        ++updates;
        if (holdUpdates > 0) {
            --holdUpdates;
            return;
        }
        for (CacheRequest* r : mCancelled) completed[std::min<uint8>(r->mPriority, 2)].push_back(r);
        mCancelled.clear();
        std::vector<CacheRequest*> keep;
        for (CacheRequest* r : mQueued) {
            if (r->mKind == kCacheRead && holdReads) {
                keep.push_back(r);
                continue;
            }
            Serve(r);
            completed[std::min<uint8>(r->mPriority, 2)].push_back(r);
        }
        mQueued.swap(keep);
    }

    void Serve(CacheRequest* r) {
        switch (r->mKind) {
            case kCacheRead: {
                const Entry* e = Find(r->mKey);
                if (!e || r->mOffset + r->mSize > e->bytes.size()) {
                    r->mFailed = 1;
                } else {
                    std::memcpy(r->mData, e->bytes.data() + r->mOffset, r->mSize);
                    if (r->mDone.IsValid()) r->mDone.Signal();
                }
                break;
            }
            case kCacheWrite: {
                if (failWrites) {
                    r->mFailed = 1;
                    break;
                }
                if (r->mCompression == kCacheCompress) {
                    uint32 stored = r->mStoredCapacity;
                    if (CompressBlocks(r->mLayout, r->mStoredData, stored, r->mData, r->mSize)) {
                        r->mStoredSize = stored;
                    } else {
                        r->mCompression = kCacheStoreRaw;
                        r->mStoredData = r->mData;
                        r->mStoredSize = r->mSize;
                    }
                }
                Entry& e = mEntries[MakeKey(r->mKey)];
                // Precompressed data is kept as given (its unpacked form is unknown here).
                const bool stored = r->mCompression == kCachePrecompressed;
                const uint8* data = static_cast<const uint8*>(stored ? r->mStoredData : r->mData);
                const uint32 size = stored ? r->mStoredSize : r->mSize;
                e.bytes.assign(data, data + (data ? size : 0));
                e.compressed = r->mCompression != kCacheStoreRaw;
                e.modified = r->mModified ? r->mModified : 1;
                break;
            }
            case kCacheDelete: mEntries.erase(MakeKey(r->mKey)); break;
            default: break;
        }
    }

    void Boost(uintptr, int32) override { ++boosts; }
    bool Cancel(uintptr group) override {
        ++cancels;
        // Queued reads of the group leave unserved and not marked failed, as
        // the cache thread retires them by cancel; the next Update hands
        // them back.
        bool any = false;
        for (auto it = mQueued.begin(); it != mQueued.end();) {
            if ((*it)->mKind == kCacheRead && (*it)->mGroup == group) {
                mCancelled.push_back(*it);
                it = mQueued.erase(it);
                any = true;
            } else {
                ++it;
            }
        }
        return any;
    }
    void CancelAll() override {}
    DecompStream* AcquireReadContext() override {
        ++contextsOut;
        return reinterpret_cast<DecompStream*>(&mContextToken);  // never dereferenced here
    }
    void ReleaseReadContext(DecompStream*) override { --contextsOut; }
    void Pause() override { ++pauseCount; }
    void Resume() override {
        if (pauseCount) --pauseCount;
    }
    bool IsPaused() override { return pauseCount != 0; }
    bool SetFilter(const CacheFilter& f) override {
        if (filter.IsSet()) return false;
        filter = f;
        return true;
    }
    void ClearFilter() override { filter = CacheFilter(); }
    const CacheFilter& GetFilter() override { return filter; }
    void GetLocation(String&, uint64&, const CacheKey&) override {}
    void DumpState() override {}
    void Unused36() override {}

private:
    std::vector<CacheRequest*> mCancelled;
    alignas(16) char mContextToken[16] = {};
};
