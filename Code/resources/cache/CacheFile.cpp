// Cache files and their tables of contents: parsing, writing and placing
// resources in a cache file.
#include "resources/cache/CacheFile.h"

#include <algorithm>
#include <cstring>

#include "Base/Platform/MessageBox.h"
#include "Base/Platform/ChildProcess.h"
#include "Base/ByteBuffer.h"
#include "Base/Log.h"
#include "Base/Platform/Clock.h"
#include "Base/Platform/Files.h"
#include "Base/String.h"

LogChannel gLogCache("Cache");

namespace {

uint32 gRetryAttempts = 10;
uint32 gRetryPauseMs = 100;

inline void PutU32(uint8* p, uint32 v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8(v >> (8 * i));
}
inline void PutU64(uint8* p, uint64 v) {
    for (int i = 0; i < 8; ++i) p[i] = uint8(v >> (8 * i));
}
inline uint32 GetU32(const uint8* p) {
    uint32 v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}
inline uint64 GetU64(const uint8* p) {
    uint64 v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

// Compares (scope, name) keys; Symbols order by their text.
inline bool KeyLess(Symbol scopeA, Symbol nameA, Symbol scopeB, Symbol nameB) {
    if (scopeA != scopeB) return scopeA < scopeB;
    if (nameA == nameB) return false;
    return nameA < nameB;
}
inline bool EntryLess(const CacheTocEntry& a, const CacheTocEntry& b) {
    return KeyLess(a.mScope, a.mName, b.mScope, b.mName);
}

void EncodeRecord(uint8* record, const CacheTocEntry& entry, int32 scopeIndex) {
    std::memset(record, 0, kCacheTocRecordSize);
    PutU64(record + 0, entry.mOffset);
    PutU64(record + 8, entry.mModified);
    PutU32(record + 16, entry.mStoredSize);
    PutU32(record + 20, entry.mUnpackedSize);
    PutU32(record + 24, entry.mSlack);
    PutU32(record + 28, uint32(scopeIndex));
    std::memcpy(record + 32, entry.mName.c_str(), std::min<uint32>(entry.mName.Length(), kCacheTocMaxName));
}

// Names and scopes that fit the table: names of at most 63 characters; an
// empty scope, or a valid scope text whose components are at most 63
// characters each.
bool CheckStorableName(Symbol name, const String& where) {
    if (name.Length() <= kCacheTocMaxName) return true;
    gLogCache.Begin(kLogError) << where << ": the name \"" << name.c_str() << "\" is longer than "
                               << kCacheTocMaxName << " characters and cannot be stored\n";
    return false;
}

bool CheckStorableScope(Symbol scope, const String& where) {
    if (scope.IsEmpty()) return true;
    const char* text = scope.c_str();
    bool ok = IsValidScopeText(text);
    if (ok) {
        uint32 component = 0;
        for (const char* p = text + 1; *p; ++p) {
            if (*p == '/') {
                component = 0;
            } else if (++component > kCacheTocMaxName) {
                ok = false;
                break;
            }
        }
    }
    if (!ok)
        gLogCache.Begin(kLogError) << where << ": the scope \"" << text << "\" cannot be stored in a table of contents\n";
    return ok;
}

// The 1-based position of scope in scopes, 0 when absent.
uint32 FindScopePosition(const CacheTocScopes& scopes, Symbol scope) {
    for (size_t i = scopes.Size(); i-- > 0;)
        if (scopes[i].mScope == scope) return uint32(i + 1);
    return 0;
}

// Where scope records go: the end of a table in memory or on disk.
class TocSink {
public:
    virtual ~TocSink() = default;
    virtual bool RecordCount(uint64& count) = 0;
    virtual bool Append(const uint8* record) = 0;
};

class BufferSink : public TocSink {
public:
    explicit BufferSink(ByteBuffer& buffer) : mBuffer(buffer) {}
    bool RecordCount(uint64& count) override {
        count = (mBuffer.Size() - kCacheTocHeaderSize) / kCacheTocRecordSize;
        return true;
    }
    bool Append(const uint8* record) override {
        mBuffer.Append(record, kCacheTocRecordSize);
        return true;
    }

private:
    ByteBuffer& mBuffer;
};

class FileSink : public TocSink {
public:
    explicit FileSink(FileHandle file) : mFile(file) {}
    bool RecordCount(uint64& count) override {
        const uint64 size = GetFileSizeByHandle(mFile);
        if (size < kCacheTocHeaderSize || (size - kCacheTocHeaderSize) % kCacheTocRecordSize) return false;
        count = (size - kCacheTocHeaderSize) / kCacheTocRecordSize;
        return true;
    }
    bool Append(const uint8* record) override {
        return SeekFile(mFile, 0, 1) && WriteFileExact(mFile, record, kCacheTocRecordSize);
    }

private:
    FileHandle mFile;
};

// Appends the scope record of scope (and first those of its missing
// parents). Returns the scope's 1-based position in scopes, 0 on failure.
uint32 WriteScopeRecord(TocSink& sink, Symbol scope, CacheTocScopes& scopes) {
    const char* text = scope.c_str();
    const int32 length = int32(scope.Length());
    if (length < 2) return 0;
    int32 slash = length - 2;
    while (slash > 0 && text[slash] != '/') --slash;
    int32 parentIndex = 0;
    if (slash > 0) {
        const Symbol parent(text, text + slash + 1);
        uint32 position = FindScopePosition(scopes, parent);
        if (position == 0) position = WriteScopeRecord(sink, parent, scopes);
        if (position == 0) return 0;
        parentIndex = int32(position);
    }
    uint64 index = 0;
    if (!sink.RecordCount(index) || index > 0xFFFFFFFFu) return 0;

    uint8 record[kCacheTocRecordSize] = {};
    std::memset(record, 0xFF, 28);
    PutU32(record + 28, uint32(parentIndex));
    const int32 componentLength = length - 1 - (slash + 1);
    if (componentLength <= 0 || componentLength > int32(kCacheTocMaxName)) return 0;
    std::memcpy(record + 32, text + slash + 1, size_t(componentLength));
    if (!sink.Append(record)) return 0;
    scopes.PushBack(CacheTocScope{scope, uint32(index)});
    return uint32(scopes.Size());
}

// The scope index of a record: -1 empty, 0 root, else the 1-based position,
// the scope record being written first when it is missing. -2 on failure.
int32 ScopeIndexFor(TocSink& sink, Symbol scope, CacheTocScopes& scopes) {
    if (scope.IsEmpty()) return -1;
    if (IsRootScope(scope)) return 0;
    uint32 position = FindScopePosition(scopes, scope);
    if (position == 0) position = WriteScopeRecord(sink, scope, scopes);
    return position == 0 ? -2 : int32(position);
}

void CloseBoth(FileHandle& a, FileHandle& b) {
    CloseHandleAndClear(a);
    CloseHandleAndClear(b);
}

// Writes count zero bytes at the current position.
bool WriteZeros(FileHandle file, uint64 count) {
    static const uint8 kZeros[4096] = {};
    while (count) {
        const uint64 n = std::min<uint64>(count, sizeof(kZeros));
        if (!WriteFileExact(file, kZeros, n)) return false;
        count -= n;
    }
    return true;
}

}  // namespace

// ---- Sorted arrays ------------------------------------------------------------

bool CacheTocLess(const CacheTocEntry& a, Symbol scope, Symbol name) { return KeyLess(a.mScope, a.mName, scope, name); }

CacheTocEntry* FindCacheTocEntry(CacheTocEntries& entries, Symbol scope, Symbol name) {
    CacheTocEntry* it = std::lower_bound(entries.begin(), entries.end(), 0, [&](const CacheTocEntry& e, int) {
        return CacheTocLess(e, scope, name);
    });
    if (it != entries.end() && it->mScope == scope && it->mName == name) return it;
    return nullptr;
}

const CacheTocEntry* FindCacheTocEntry(const CacheTocEntries& entries, Symbol scope, Symbol name) {
    return FindCacheTocEntry(const_cast<CacheTocEntries&>(entries), scope, name);
}

CacheTocEntry* InsertCacheTocEntry(CacheTocEntries& entries, const CacheTocEntry& entry) {
    CacheTocEntry* it = std::lower_bound(entries.begin(), entries.end(), 0, [&](const CacheTocEntry& e, int) {
        return CacheTocLess(e, entry.mScope, entry.mName);
    });
    return entries.InsertOne(it, entry);
}

String GetCacheTocPath(const String& cachePath) {
    const int32 slash = cachePath.FindLastChar('/');
    const int32 dot = cachePath.FindLastChar('.');
    String path(cachePath);
    if (dot > slash) path.Resize(uint32(dot));
    path += ".toc";
    return path;
}

// ---- Reading --------------------------------------------------------------------

bool ReadCacheToc(const void* bytes, size_t size, const String& cachePath, uint64 cacheFileSize,
                  CacheTocEntries& entries, CacheTocEntries& freeBlocks, CacheTocScopes& scopes) {
    entries.Clear();
    freeBlocks.Clear();
    scopes.Clear();
    auto fail = [&](const char* reason, size_t record) {
        entries.Clear();
        freeBlocks.Clear();
        scopes.Clear();
        gLogCache.Begin(kLogError) << "The table of contents of " << cachePath << " is damaged: " << reason;
        if (record != size_t(-1)) gLogCache << " (record " << uint64(record) << ")";
        gLogCache << "\n";
        return false;
    };

    // A table and a data file that are both empty (left by a run that could
    // not write them, a full disk) are a new cache, not a damaged one.
    if (size == 0 && cacheFileSize == 0) return true;
    const uint8* data = static_cast<const uint8*>(bytes);
    if (!data || size < kCacheTocHeaderSize) return fail("shorter than its header", size_t(-1));
    if (GetU32(data) != kCacheTocMagic) return fail("wrong magic number", size_t(-1));
    if (GetU32(data + 4) != kCacheTocVersion) return fail("unsupported version", size_t(-1));
    if ((size - kCacheTocHeaderSize) % kCacheTocRecordSize != 0)
        return fail("size is not a whole number of records", size_t(-1));

    const size_t count = (size - kCacheTocHeaderSize) / kCacheTocRecordSize;
    entries.Reserve(count);
    const Symbol root = GetRootScope();
    char text[2 * 1024];

    for (size_t i = 0; i < count; ++i) {
        const uint8* record = data + kCacheTocHeaderSize + i * kCacheTocRecordSize;
        const char* nameField = reinterpret_cast<const char*>(record + 32);
        const void* terminator = std::memchr(nameField, 0, kCacheTocNameField);
        if (!terminator) return fail("name without terminator", i);
        const size_t nameLength = size_t(static_cast<const char*>(terminator) - nameField);

        const int32 scopeIndex = int32(GetU32(record + 28));
        Symbol scope;
        if (scopeIndex == 0) {
            scope = root;
        } else if (scopeIndex > 0) {
            if (uint32(scopeIndex) > scopes.Size()) return fail("scope index beyond the scopes read so far", i);
            scope = scopes[size_t(scopeIndex) - 1].mScope;
        } else if (scopeIndex != -1) {
            return fail("invalid scope index", i);
        }

        const uint64 offset = GetU64(record);
        if (offset == kCacheTocScopeOffset) {
            if (nameLength == 0 || std::memchr(nameField, '/', nameLength))
                return fail("scope record with an invalid component", i);
            const size_t parentLength = scope.Length();
            if (parentLength + nameLength + 2 > sizeof(text)) return fail("scope too long", i);
            std::memcpy(text, scope.c_str(), parentLength);
            std::memcpy(text + parentLength, nameField, nameLength);
            text[parentLength + nameLength] = '/';
            text[parentLength + nameLength + 1] = 0;
            if (!IsValidScopeText(text)) return fail("scope record builds an invalid scope", i);
            scopes.PushBack(CacheTocScope{Symbol(text, text + parentLength + nameLength + 1), uint32(i)});
            continue;
        }

        CacheTocEntry entry;
        entry.mStoredSize = GetU32(record + 16);
        if (offset > cacheFileSize || entry.mStoredSize > cacheFileSize - offset)
            return fail("region beyond the end of the cache file", i);
        entry.mScope = scope;
        entry.mName = Symbol(nameField, nameField + nameLength);
        entry.mOffset = offset;
        entry.mUnpackedSize = GetU32(record + 20);
        entry.mModified = GetU64(record + 8);
        entry.mSlack = GetU32(record + 24);
        entry.mTocIndex = uint32(i);
        if (entry.mModified != 0)
            entries.PushBack(entry);
        else
            freeBlocks.PushBack(entry);
    }

    // Free blocks: each enters at the first position not less than its key,
    // so equal keys end up newest record first.
    std::reverse(freeBlocks.begin(), freeBlocks.end());
    std::stable_sort(freeBlocks.begin(), freeBlocks.end(), EntryLess);

    std::sort(entries.begin(), entries.end(), EntryLess);
    for (size_t i = 1; i < entries.Size(); ++i)
        if (!EntryLess(entries[i - 1], entries[i])) return fail("two records of the same resource", entries[i].mTocIndex);
    return true;
}

bool LoadCacheToc(const String& cachePath, CacheTocEntries& entries, CacheTocEntries& freeBlocks,
                  CacheTocScopes& scopes) {
    entries.Clear();
    freeBlocks.Clear();
    scopes.Clear();
    const String tocPath = GetCacheTocPath(cachePath);
    FileHandle file = OpenFile(tocPath, 0);
    if (!file) {
        gLogCache.Begin(kLogError) << "Could not open the table of contents " << tocPath << "\n";
        return false;
    }
    const uint64 size = GetFileSizeByHandle(file);
    ByteBuffer bytes;
    bool ok = size < 0xFFFFFFFFu;
    if (ok) {
        bytes.Grow(size_t(size));
        ok = ReadFileExact(file, bytes.Data(), size);
    }
    CloseHandleAndClear(file);
    if (!ok) {
        gLogCache.Begin(kLogError) << "Could not read the table of contents " << tocPath << "\n";
        return false;
    }
    return ReadCacheToc(bytes.Data(), bytes.Size(), cachePath, GetFileSizeByName(cachePath), entries, freeBlocks,
                        scopes);
}

// ---- Writing ----------------------------------------------------------------------

bool WriteCacheToc(const String& tocPath, CacheTocEntries& entries) {
    for (const CacheTocEntry& entry : entries)
        if (!CheckStorableName(entry.mName, tocPath) || !CheckStorableScope(entry.mScope, tocPath)) return false;

    ByteBuffer table;
    table.Grow(kCacheTocHeaderSize);
    PutU32(table.Data(), kCacheTocMagic);
    PutU32(table.Data() + 4, kCacheTocVersion);
    table.Reserve(kCacheTocHeaderSize + entries.Size() * kCacheTocRecordSize);

    BufferSink sink(table);
    CacheTocScopes scopes;
    HeapArray<uint32, CacheHeap> indices;
    indices.Reserve(entries.Size());
    uint8 record[kCacheTocRecordSize];
    for (const CacheTocEntry& entry : entries) {
        const int32 scopeIndex = ScopeIndexFor(sink, entry.mScope, scopes);
        if (scopeIndex < -1) return false;
        uint64 index = 0;
        sink.RecordCount(index);
        EncodeRecord(record, entry, scopeIndex);
        sink.Append(record);
        indices.PushBack(uint32(index));
    }

    FileHandle file = OpenCacheFileForWrite(tocPath, true);
    if (!file) return false;
    const bool ok = WriteFileExact(file, table.Data(), table.Size());
    CloseHandleAndClear(file);
    if (!ok) {
        gLogCache.Begin(kLogError) << "Could not write the table of contents " << tocPath << "\n";
        return false;
    }
    for (size_t i = 0; i < entries.Size(); ++i) entries[i].mTocIndex = indices[i];
    return true;
}

void SetCacheWriteRetries(uint32 attempts, uint32 pauseMs) {
    gRetryAttempts = attempts ? attempts : 1;
    gRetryPauseMs = pauseMs;
}

FileHandle OpenCacheFileForWrite(const String& path, bool truncate) {
    for (uint32 attempt = 1;; ++attempt) {
        FileHandle file = OpenFile(path, truncate ? 1 : 2);
        if (file) return file;
        const bool transient = Platform::GetLastFileError() == Platform::FileError::SharingViolation;
        if (attempt >= gRetryAttempts) break;
        if (!AreMessageBoxesSuppressed()) {
            const uint32 answer =
                ShowMessageDialog(nullptr, String("Error"),
                                  String("The cache could not be updated. Please reset your PS3 or Xbox 360."),
                                  MSGBTN_OK | MSGBTN_CANCEL, MSGBTN_OK);
            if (answer != MSGBTN_OK) break;
        } else {
            // Nobody can be asked: only a file that another program holds is
            // worth waiting for.
            if (!transient) break;
            if (gRetryPauseMs) Platform::SleepMs(gRetryPauseMs);
        }
    }
    gLogCache.Begin(kLogError) << "The cache could not be updated: " << path << " cannot be opened for writing\n";
    return nullptr;
}

bool AllocateCacheEntry(const String& cachePath, CacheTocEntry& entry, const void* data,
                        CacheTocEntries& freeBlocks, CacheTocScopes& scopes, uint32 flags) {
    if (!CheckStorableName(entry.mName, cachePath) || !CheckStorableScope(entry.mScope, cachePath)) return false;
    const bool writeData = (flags & kCacheAllocNoData) == 0;
    if (writeData && entry.mStoredSize && !data) return false;

    const bool existed = Exists(cachePath);
    const String tocPath = GetCacheTocPath(cachePath);
    FileHandle dataFile = OpenCacheFileForWrite(cachePath);
    FileHandle tocFile = dataFile ? OpenCacheFileForWrite(tocPath, !existed) : nullptr;
    if (!dataFile || !tocFile) {
        CloseBoth(dataFile, tocFile);
        return false;
    }
    auto fail = [&](const char* what) {
        gLogCache.Begin(kLogError) << "Could not place " << entry.mScope.c_str() << entry.mName.c_str() << " in "
                                   << cachePath << ": " << what << "\n";
        CloseBoth(dataFile, tocFile);
        return false;
    };

    if (!existed || GetFileSizeByHandle(tocFile) == 0) {
        // A new cache file (or one whose table is missing) starts with an
        // empty table.
        uint8 header[kCacheTocHeaderSize];
        PutU32(header, kCacheTocMagic);
        PutU32(header + 4, kCacheTocVersion);
        if (!WriteFileExact(tocFile, header, sizeof(header))) return fail("cannot write the table header");
        scopes.Clear();
        freeBlocks.Clear();
    }
    FileSink sink(tocFile);
    uint64 recordCount = 0;
    if (!sink.RecordCount(recordCount)) return fail("the table of contents is damaged");

    // The scope's own record, when this table has one.
    const Symbol scope = entry.mScope;
    const bool plainScope = scope.IsEmpty() || IsRootScope(scope);
    const uint32 scopePosition = plainScope ? 0 : FindScopePosition(scopes, scope);
    const bool hasScopeRecord = scopePosition != 0;
    const uint32 scopeRecordIndex = hasScopeRecord ? scopes[scopePosition - 1].mTocIndex : 0;

    // Former places of this resource and the slack wanted for growth.
    CacheTocEntry* formerBegin = std::lower_bound(freeBlocks.begin(), freeBlocks.end(), 0,
                                                  [&](const CacheTocEntry& e, int) { return CacheTocLess(e, scope, entry.mName); });
    CacheTocEntry* formerEnd = formerBegin;
    while (formerEnd != freeBlocks.end() && formerEnd->mScope == scope && formerEnd->mName == entry.mName) ++formerEnd;
    const size_t formerCount = size_t(formerEnd - formerBegin);
    const uint64 stored = entry.mStoredSize;
    uint64 wantedSlack = 0;
    if ((flags & kCacheAllocReserveSlack) && formerCount) {
        if (formerCount == 1)
            wantedSlack = stored >> 2;
        else if (formerCount == 2)
            wantedSlack = stored >> 1;
        else if (formerCount == 3)
            wantedSlack = stored;
        else
            wantedSlack = 2 * stored;
    }
    wantedSlack = std::min<uint64>(wantedSlack, 0xFFFFFFFFu);

    // A block fits when it holds the data, wastes at most the wanted slack
    // plus 128 bytes, and lies after the scope record that its record needs.
    auto fits = [&](const CacheTocEntry& block) {
        const uint64 capacity = block.GetCapacity();
        if (capacity < stored || capacity - stored > wantedSlack + 128) return false;
        if (plainScope) return true;
        return hasScopeRecord && block.mTocIndex > scopeRecordIndex;
    };

    CacheTocEntry* chosen = nullptr;
    for (CacheTocEntry* block = formerBegin; block != formerEnd && !chosen; ++block)
        if (fits(*block)) chosen = block;
    if (!chosen && hasScopeRecord) {
        for (CacheTocEntry& block : freeBlocks)
            if (fits(block) && (!chosen || block.GetCapacity() < chosen->GetCapacity())) chosen = &block;
    }

    int32 scopeIndex = -1;
    if (chosen) {
        entry.mOffset = chosen->mOffset;
        entry.mTocIndex = chosen->mTocIndex;
        entry.mSlack = uint32(chosen->GetCapacity() - stored);
        scopeIndex = plainScope ? (scope.IsEmpty() ? -1 : 0) : int32(scopePosition);
    } else {
        entry.mOffset = GetFileSizeByHandle(dataFile);
        scopeIndex = ScopeIndexFor(sink, scope, scopes);
        if (scopeIndex < -1) return fail("cannot write its scope record");
        if (!sink.RecordCount(recordCount) || recordCount > 0xFFFFFFFFu) return fail("the table is too large");
        entry.mTocIndex = uint32(recordCount);
        entry.mSlack = uint32(wantedSlack);
    }

    // The region: the stored bytes (unless the caller copies them), then the
    // slack as zeros, which also reserves the region at the end of the file.
    if (writeData) {
        if (!SeekFile(dataFile, int64(entry.mOffset), 0) || !WriteFileExact(dataFile, data, stored))
            return fail("cannot write the data");
    }
    if (entry.mSlack) {
        if (!SeekFile(dataFile, int64(entry.mOffset + stored), 0) || !WriteZeros(dataFile, entry.mSlack))
            return fail("cannot write the slack");
    }

    uint8 record[kCacheTocRecordSize];
    EncodeRecord(record, entry, scopeIndex);
    const uint64 recordOffset = kCacheTocHeaderSize + uint64(entry.mTocIndex) * kCacheTocRecordSize;
    if (!SeekFile(tocFile, int64(recordOffset), 0) || !WriteFileExact(tocFile, record, sizeof(record)))
        return fail("cannot write its record");
    CloseBoth(dataFile, tocFile);
    if (chosen) freeBlocks.Erase(chosen);
    return true;
}

bool MarkTocEntryFree(const String& cachePath, const CacheTocEntry& entry) {
    const String tocPath = GetCacheTocPath(cachePath);
    FileHandle file = OpenCacheFileForWrite(tocPath);
    if (!file) return false;
    const uint64 recordOffset = kCacheTocHeaderSize + uint64(entry.mTocIndex) * kCacheTocRecordSize;
    static const uint8 kZeros[8] = {};
    bool ok = GetFileSizeByHandle(file) >= recordOffset + kCacheTocRecordSize;
    ok = ok && SeekFile(file, int64(recordOffset + 8), 0) && WriteFileExact(file, kZeros, sizeof(kZeros));
    CloseHandleAndClear(file);
    if (!ok)
        gLogCache.Begin(kLogError) << "Could not mark record " << entry.mTocIndex << " of " << tocPath << " free\n";
    return ok;
}

bool FreeCacheEntry(const String& cachePath, CacheTocEntries& entries, CacheTocEntry* entry,
                    CacheTocEntries& freeBlocks) {
    if (!entry || entry < entries.begin() || entry >= entries.end()) return false;
    if (!MarkTocEntryFree(cachePath, *entry)) return false;
    CacheTocEntry block = *entry;
    block.mModified = 0;
    entries.Erase(entry);
    InsertCacheTocEntry(freeBlocks, block);
    return true;
}

bool WriteBytesToFile(const String& path, const void* bytes, size_t size) {
    FileHandle file = OpenFile(path, 1);
    if (!file) return false;
    const bool ok = WriteFileExact(file, bytes, size);
    CloseHandleAndClear(file);
    return ok;
}
