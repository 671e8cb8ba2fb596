#include "resources/cache/CacheArchive.h"

#include "Base/Log.h"
#include "resources/cache/CacheFile.h"
#include "resources/cache/CacheThread.h"

int32 CacheReferenceKind(const PropertyInfo& info) {
    if (info.kind != PropertyInfo::kTypePtr && info.kind != PropertyInfo::kTypeRes) return 0;
    if (info.flags & PropertyInfo::kFlagTwoComponents) return 3;
    if (info.flags & PropertyInfo::kFlagType) return 2;
    return 1;
}

ScopedPath CompleteReferencePath(const ScopedPath& path) {
    const char* scope = path.mScope.GetText();
    if (scope[0] == '/') return path;
    Symbol base = Archive::DefaultScope();
    if (base.IsEmpty()) base = Symbol("/");
    String text(base.GetText());
    text.Append(scope, path.mScope.Length());
    return ScopedPath(Symbol(text), path.mName);
}

namespace {

// The pending kind after a property info: flag 0x04 gives 2, flag 0x08 gives
// 3, neither gives 1 unless a kind is already pending.
void NotePropertyInfo(int32& pendingKind, const PropertyInfo* info) {
    if (!info) return;
    if (info->kind != PropertyInfo::kTypePtr && info->kind != PropertyInfo::kTypeRes) return;
    bool applied = false;
    if (info->flags & PropertyInfo::kFlagType) {
        pendingKind = 2;
        applied = true;
    }
    if (info->flags & PropertyInfo::kFlagTwoComponents) {
        pendingKind = 3;
        applied = true;
    }
    if (!applied && pendingKind == 0) pendingKind = 1;
}

void Record(CacheReferenceSet* sets, int32& pendingKind, const ScopedPath& path) {
    const int32 kind = pendingKind;
    pendingKind = 0;
    if (path.mName.IsEmpty()) return;
    if (kind < 1 || kind > 3) return;
    sets[kind - 1].insert(CompleteReferencePath(path));
}

const CacheReferenceSet& SetOfKind(const CacheReferenceSet* sets, int32 kind) {
    if (kind < 1 || kind > 3) kind = 1;
    return sets[kind - 1];
}

}  // namespace

// ---------------------------------------------------------------------------
// CacheWriter

CacheWriter::CacheWriter() { mMode = kArchiveSave; }

CacheWriter::~CacheWriter() {
    if (mHandle) Close();
}

void CacheWriter::Open(const CacheKey& key, uint64 modified) {
    if (mHandle) Close();
    mPlatform = key.mPlatform;
    const int32 p = key.mPlatform;
    mValueByValue = !(p == kPlatformWindows || p == kPlatformDx9 || p == kPlatformDx11 || p == kPlatformOGL);
    mMode = kArchiveSave;
    mHandle = CacheMgr::Get()->OpenWrite(key, modified, kCacheCompress);
    for (CacheReferenceSet& set : mReferences) set.clear();
    mPendingKind = 0;
}

void CacheWriter::Close() {
    if (!mHandle) return;
    CacheHandle* handle = mHandle;
    mHandle = nullptr;
    handle->Close();
}

const CacheReferenceSet& CacheWriter::GetReferences(int32 kind) const { return SetOfKind(mReferences, kind); }

Archive& CacheWriter::SerializeBytes(void* data, uint32 size) {
    // The platform archive has already put the bytes in the target's order.
    if (mHandle && size) mHandle->Write(data, size, 0);
    return *this;
}

int32 CacheWriter::GetPosition() const { return mHandle ? int32(mHandle->GetSourceSize()) : -1; }

Archive& CacheWriter::SetPropertyInfo(PropertyInfo* info) {
    NotePropertyInfo(mPendingKind, info);
    return *this;
}

Archive& CacheWriter::SerializeScopedPath(ScopedPath& value) {
    PlatformArchive::SerializeScopedPath(value);
    if (mPendingKind != 0) Record(mReferences, mPendingKind, value);
    return *this;
}

// ---------------------------------------------------------------------------
// CacheReader

CacheReader::CacheReader() { mMode = kArchiveLoad; }

CacheReader::~CacheReader() { Close(); }

void CacheReader::Begin(bool recordReferences) {
    Close();
    // A new entry: what went wrong with the last one does not carry over.
    mError = kArchiveOk;
    mRefusedReads = 0;
    mRecordReferences = recordReferences;
    mPendingKind = 0;
    mMode = kArchiveLoad;
}

const uint8* CacheReader::Open(const CacheKey& key, bool recordReferences) {
    Begin(recordReferences);
    CacheMgr* mgr = CacheMgr::Get();
    mHandle = mgr->OpenRead(key);
    if (mHandle->IsMissing()) {
        gLogCache.Begin(kLogError) << "CacheReader: " << CacheKeyToString(key) << " is not in the cache\n";
        Fail(kArchiveIncomplete);
        return nullptr;
    }
    const uint32 size = mHandle->GetSize();
    mBuffer.Resize(size);
    if (size == 0) {
        SetBuffer(mBuffer);  // the empty-buffer state: a range, at its end
        return mBegin;
    }
    const uint8 result = mHandle->Read(mBuffer.Data(), size);
    if (result != kCacheReadDone || !mHandle->IsComplete()) {
        Fail(kArchiveIncomplete);
        Clear();
        return nullptr;
    }
    SetBuffer(mBuffer);
    return mBegin;
}

const uint8* CacheReader::OpenAsync(const CacheKey& key, CacheReadCallback callback, void* userData,
                                    int32 priority, bool recordReferences) {
    Begin(recordReferences);
    CacheMgr* mgr = CacheMgr::Get();
    mHandle = mgr->OpenReadAsync(key, callback, userData, priority);
    if (mHandle->IsMissing()) {
        gLogCache.Begin(kLogError) << "CacheReader: " << CacheKeyToString(key) << " is not in the cache\n";
        Fail(kArchiveIncomplete);
        if (callback) callback(false, userData);
        return nullptr;
    }
    const uint32 size = mHandle->GetSize();
    mBuffer.Resize(size);
    if (size == 0) {
        SetBuffer(mBuffer);  // the empty-buffer state: a range, at its end
        if (callback) callback(true, userData);
        return mBegin;
    }
    SetBuffer(mBuffer);
    if (mHandle->Read(mBuffer.Data(), size) == kCacheReadFailed) {
        // Refused at once: nothing was queued and no callback will come.
        Fail(kArchiveIncomplete);
        Clear();
        if (callback) callback(false, userData);
        return nullptr;
    }
    return mBegin;
}

void CacheReader::Close() {
    if (mHandle) {
        CacheHandle* handle = mHandle;
        mHandle = nullptr;
        handle->Close();
    }
    mBuffer.Free();
    Clear();
}

const CacheReferenceSet& CacheReader::GetReferences(int32 kind) const { return SetOfKind(mReferences, kind); }

Archive& CacheReader::SerializeInt64As32(int64&) { return *this; }
Archive& CacheReader::SerializeUInt64As32(uint64&) { return *this; }

Archive& CacheReader::SetPropertyInfo(PropertyInfo* info) {
    if (mRecordReferences) NotePropertyInfo(mPendingKind, info);
    return *this;
}

Archive& CacheReader::SerializeScopedPath(ScopedPath& value) {
    ByteArrayReader::SerializeScopedPath(value);
    if (mRecordReferences && mPendingKind != 0) Record(mReferences, mPendingKind, value);
    return *this;
}
