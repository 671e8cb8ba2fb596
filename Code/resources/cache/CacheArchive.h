#pragma once
// Archives over one content-cache entry.
//
// CacheWriter writes the positional binary encoding (types/ByteArrayArchive.h)
// into a cache write handle, in the byte order of the entry's platform
// (big-endian for platforms 1 and 2), and records the type references it
// writes in path form. Nothing reaches the cache before Close (or the next
// Open, or destruction).
//
// CacheReader reads an entry into its own buffer, synchronously or
// asynchronously, and replays it as a ByteArrayReader (reads bounded by the
// buffer); optionally it records the type references it reads.
//
// Recorded references go to one of three sets, chosen by the property info
// given just before the reference (kinds kTypePtr and kTypeRes only):
//   1: neither flag 0x04 nor 0x08,  2: flag 0x04,  3: flag 0x08 (wins).
// A recorded path with an empty or relative scope is completed with the
// scope of the package being worked on, or "/" when there is none.
//
// Neither archive transfers 64-bit-as-32 members.
//
// A key that is not in the cache never reads as an entry: Open and OpenAsync
// leave the reader empty with error kArchiveIncomplete, and the asynchronous
// callback is told failure at once.
#include <set>

#include "Base/ByteBuffer.h"
#include "resources/cache/CacheMgr.h"
#include "types/ByteArrayArchive.h"
#include "types/PlatformArchive.h"

// Ordered by the Symbols' identity (scope, then name).
struct ScopedPathOrder {
    bool operator()(const ScopedPath& a, const ScopedPath& b) const {
        if (a.mScope != b.mScope) return a.mScope.GetText() < b.mScope.GetText();
        return a.mName.GetText() < b.mName.GetText();
    }
};
using CacheReferenceSet = std::set<ScopedPath, ScopedPathOrder, StlAllocator<ScopedPath, BaseHeap>>;

class CacheWriter : public PlatformArchive {
public:
    CacheWriter();
    ~CacheWriter() override;

    // Closes a handle still open (queuing its write), takes the key's
    // platform (value by value for console targets, every platform but 0,
    // 5, 6 and 7), opens a compressed write and empties the reference sets.
    void Open(const CacheKey& key, uint64 modified);
    // Closes the handle: its write is queued to the cache.
    void Close();
    bool IsOpen() const { return mHandle != nullptr; }
    // The set of kind 1, 2 or 3 (kind 1 for anything else).
    const CacheReferenceSet& GetReferences(int32 kind) const;

    Archive& SerializeBytes(void* data, uint32 size) override;
    // Bytes written so far; -1 without a handle.
    int32 GetPosition() const override;
    Archive& SetPropertyInfo(PropertyInfo* info) override;
    Archive& SerializeScopedPath(ScopedPath& value) override;

    CacheHandle* mHandle = nullptr;
    CacheReferenceSet mReferences[3];
    int32 mPendingKind = 0;
};

class CacheReader : public ByteArrayReader {
public:
    CacheReader();
    ~CacheReader() override;

    // Reads the whole entry synchronously. Returns the start of the read
    // range (an empty entry gives the empty-buffer state); null for a missing
    // entry or a read that did not complete (error kArchiveIncomplete).
    const uint8* Open(const CacheKey& key, bool recordReferences);
    // Starts an asynchronous read; callback (success, userData) runs from the
    // cache manager's update once the bytes are there. An empty entry calls
    // back with success, a missing one with failure, before this returns.
    // Read only after the callback. Returns the start of the read range;
    // null for a missing entry or a read refused at once.
    const uint8* OpenAsync(const CacheKey& key, CacheReadCallback callback, void* userData, int32 priority,
                           bool recordReferences);
    // Closes the handle (waiting for bytes still in flight), empties the buffer.
    void Close();
    bool IsOpen() const { return mHandle != nullptr; }
    const CacheReferenceSet& GetReferences(int32 kind) const;
    const ByteBuffer& GetBuffer() const { return mBuffer; }

    Archive& SerializeInt64As32(int64& value) override;
    Archive& SerializeUInt64As32(uint64& value) override;
    Archive& SetPropertyInfo(PropertyInfo* info) override;
    Archive& SerializeScopedPath(ScopedPath& value) override;

    bool mRecordReferences = false;
    CacheReferenceSet mReferences[3];
    int32 mPendingKind = 0;
    CacheHandle* mHandle = nullptr;
    ByteBuffer mBuffer;

private:
    // Closes what is open and clears the error for a new entry.
    void Begin(bool recordReferences);
};

// The reference kind a property info selects (0: not a type reference).
int32 CacheReferenceKind(const PropertyInfo& info);
// The path completed for recording: an empty or relative scope gets the
// default scope (the package being worked on, or "/") in front.
ScopedPath CompleteReferencePath(const ScopedPath& path);
