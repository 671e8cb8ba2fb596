#include "resources/cache/CacheMgr.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "Base/RunEnv.h"
#include "Base/Platform/FileSystem.h"
#include "Base/Log.h"
#include "Base/Platform/Clock.h"
#include "Base/Timer.h"
#include "resources/cache/CacheThread.h"

// ---------------------------------------------------------------------------
// Platform names, keys

const String& GetPlatformName(int32 index) {
    static const String kNames[kCachePlatformCount + 1] = {
        String("Windows"), String("Xbox360"), String("PS3"), String("iOS"), String("Android"),
        String("Dx9"),     String("Dx11"),    String("OGL"), String(),
    };
    if (index < 0 || index >= kCachePlatformCount) return kNames[kCachePlatformCount];
    return kNames[index];
}

void CacheKeyToString(String& out, const CacheKey& key) {
    const String& platform = GetPlatformName(key.mPlatform);
    out.Append("/", 1);
    out.Append(platform.CStr(), platform.Length());
    out.Append("/", 1);
    out.Append(key.mCacheName.GetText(), key.mCacheName.Length());
    out.Append(key.mScope.GetText(), key.mScope.Length());
    out.Append(key.mName.GetText(), key.mName.Length());
}

String CacheKeyToString(const CacheKey& key) {
    String out;
    CacheKeyToString(out, key);
    return out;
}

// ---------------------------------------------------------------------------
// Cache names and languages

Symbol GetMiscHeaderName() {
    static const Symbol name("H.Misc");
    return name;
}
Symbol GetMiscBodyName() {
    static const Symbol name("B.Misc");
    return name;
}
Symbol GetMiscExtraName() {
    static const Symbol name("F.Misc");
    return name;
}

namespace {

const char* const kLanguageCodes[] = {"en", "fr", "jp", "es", "it", "de", "ru"};
constexpr uint32 kLanguageCount = sizeof(kLanguageCodes) / sizeof(kLanguageCodes[0]);

Symbol EnglishSuffix() {
    static const Symbol suffix("_en");
    return suffix;
}

// Process-wide settings.
struct CacheSettings {
    uint8 active[kCachePlatformCount] = {};
    uint8 compress[kCachePlatformCount] = {};
    uint32 writeBudget = 0;
    bool configured = false;
    CacheSymbolList suffixes;
    String rootFolder;
};

CacheSettings& Settings() {
    static CacheSettings* settings = new CacheSettings();  // lives for the whole run
    return *settings;
}

CacheMgr* gCacheMgr = nullptr;

CacheThread* CreateStartedCacheThread(const String& rootFolder, Symbol languageSuffix) {
    CacheThreadImpl* backend = CreateCacheThread(rootFolder, languageSuffix);
    backend->Start();
    return backend;
}

CacheBackendFactory gBackendFactory = &CreateStartedCacheThread;

bool IsStripped() { return IsStrippedInstallation(); }

}  // namespace

// The two built-in lists are static objects: they go with the program's other
// static objects at its end, before the final heap report.
const CacheSymbolList& GetLanguageCodes() {
    static const CacheSymbolList codes = [] {
        CacheSymbolList list;
        for (const char* code : kLanguageCodes) list.PushBack(Symbol(code));
        return list;
    }();
    return codes;
}

const char* GetLanguageCode(uint32 index) { return index < kLanguageCount ? kLanguageCodes[index] : nullptr; }

const CacheSymbolList& GetLanguageSuffixList() {
    static const CacheSymbolList suffixes = [] {
        CacheSymbolList list;
        for (const char* code : kLanguageCodes) {
            char text[4] = {'_', code[0], code[1], 0};
            list.PushBack(Symbol(text));
        }
        return list;
    }();
    return suffixes;
}

int32 GetLanguageIndex(Symbol suffix) {
    const CacheSymbolList& list = GetLanguageSuffixList();
    for (size_t i = 0; i < list.Size(); ++i)
        if (list[i] == suffix) return int32(i);
    return 0;
}

const CacheSymbolList& GetLanguageSuffixes() {
    CacheSettings& settings = Settings();
    if (settings.suffixes.IsEmpty()) settings.suffixes.PushBack(EnglishSuffix());
    return settings.suffixes;
}

void BuildLanguageSuffixes(CacheSymbolList& out, const Symbol* codes, size_t count) {
    out.Clear();
    for (size_t i = 0; i < count; ++i) {
        const char* code = codes[i].GetText();
        if (codes[i].Length() != 2) continue;
        if (code[0] < 'a' || code[0] > 'z' || code[1] < 'a' || code[1] > 'z') continue;
        char text[4] = {'_', code[0], code[1], 0};
        out.PushBack(Symbol(text));
    }
    const Symbol english = EnglishSuffix();
    if (std::find(out.begin(), out.end(), english) == out.end()) out.PushBack(english);
}

namespace {

// The suffix of the list whose three characters equal text[0..2].
Symbol MatchSuffix(const char* text, const Symbol* suffixes, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const Symbol& s = suffixes[i];
        if (s.Length() == 3 && std::memcmp(s.GetText(), text, 3) == 0) return s;
    }
    return Symbol();
}

}  // namespace

Symbol FindLanguageSuffix(const char* fileName, const Symbol* suffixes, size_t count) {
    if (!fileName) return Symbol();
    const size_t length = std::strlen(fileName);
    const char* u = std::strrchr(fileName, '_');
    if (!u) return Symbol();
    Symbol between;
    // "_xx_": a two-letter part between two underscores, u being the second;
    // the first underscore must not start the name.
    if (u - fileName >= 4 && u[-3] == '_') between = MatchSuffix(u - 3, suffixes, count);
    // "_xx." or "_xx" at the end: a two-letter part right before the
    // extension (or the end of the name).
    const char* dot = std::strrchr(fileName, '.');
    const char* d = dot ? dot : fileName + length;
    if (d > u && d - u == 3) {
        Symbol last = MatchSuffix(u, suffixes, count);
        if (!last.IsEmpty()) return last;
    }
    return between;
}

// ---------------------------------------------------------------------------
// Settings and entry points

CacheBackendFactory SetCacheBackendFactory(CacheBackendFactory factory) {
    CacheBackendFactory previous = gBackendFactory;
    gBackendFactory = factory ? factory : &CreateStartedCacheThread;
    return previous;
}

void SetCacheRootFolder(const String& folder) { Settings().rootFolder = folder; }

const String& GetCacheRootFolder() {
    CacheSettings& settings = Settings();
    if (settings.rootFolder.IsEmpty()) return GetRootDir();
    return settings.rootFolder;
}

const uint8* GetActivePlatforms() { return Settings().active; }
const uint8* GetCompressPlatforms() { return Settings().compress; }
uint32 GetCacheWriteBudget() { return Settings().writeBudget; }
bool IsCacheConfigured() { return Settings().configured; }

void CacheUpdate(uint64 deadline) {
    if (gCacheMgr) gCacheMgr->Update(deadline);
}

void FlushCache() {
    if (gCacheMgr) gCacheMgr->Flush();
}

void ShutdownCache() {
    if (gCacheMgr) {
        CacheMgr* mgr = gCacheMgr;
        mgr->Flush();
        gCacheMgr = nullptr;
        mgr->~CacheMgr();
        MemFree(&gHeapCache, mgr);
    }
    // The configuration goes with the manager: not configured, and the
    // configured language suffixes are given back (the default "_en" again).
    Settings().configured = false;
    Settings().suffixes.Clear();
}

bool WaitForCacheIdle(bool wait, float seconds) {
    if (!gCacheMgr) return true;
    CacheThread* backend = gCacheMgr->GetBackend();
    while (backend->IsPaused()) backend->Resume();
    if (!wait) return backend->IsIdle();
    const Deadline until(seconds);
    while (!backend->IsIdle()) {
        if (until.HasPassed()) return false;
        Platform::SleepMs(10);
    }
    return true;
}

SharedAssetHook::~SharedAssetHook() = default;
void SharedAssetHook::HostSharedAssets(const CacheKey*, uint32, uint32) {}
bool SharedAssetHook::IsHosting() const { return false; }
bool SharedAssetHook::IsShared(const CacheKey&) const { return false; }

SharedAssetHook* GetSharedAssetHook() {
    static SharedAssetHook* hook = new SharedAssetHook();
    return hook;
}

// ---------------------------------------------------------------------------
// Pools
//
// Handles and request records come from chunked free lists; a chunk is given
// back by Purge once none of its nodes is in use.

namespace {

constexpr uint64 kNoDeadline = ~uint64(0);
constexpr uint64 kUnsetStoredOffset = ~uint64(0);

template <class T>
class NodePool {
public:
    struct Chunk {
        Chunk* mNext;
        uint32 mCount;
        uint32 mUsed;
    };
    struct Node {
        T mValue;
        Chunk* mChunk;
        Node* mNextFree;
    };

    NodePool(uint32 firstTopUp, uint32 minimumGrowth) : mFirstTopUp(firstTopUp), mGrowth(minimumGrowth) {}
    ~NodePool() {
        // Every node is expected back; free whatever is left regardless.
        while (Chunk* chunk = mChunks) {
            mChunks = chunk->mNext;
            Node* nodes = NodesOf(chunk);
            for (uint32 i = 0; i < chunk->mCount; ++i) nodes[i].mValue.~T();
            MemFree(&gHeapCache, chunk);
        }
    }
    NodePool(const NodePool&) = delete;
    NodePool& operator=(const NodePool&) = delete;

    T* Take() {
        if (!mFree) {
            // The first top-up fills the pool to its working size, later ones
            // add a chunk of the minimum growth.
            uint32 count = mGrowth;
            if (mTotal < mFirstTopUp) count = std::max(mGrowth, mFirstTopUp - mTotal);
            AddChunk(count);
        }
        Node* node = mFree;
        mFree = node->mNextFree;
        node->mNextFree = nullptr;
        ++node->mChunk->mUsed;
        ++mUsed;
        return &node->mValue;
    }

    void Give(T* value) {
        Node* node = reinterpret_cast<Node*>(value);  // mValue is the first member
        --node->mChunk->mUsed;
        --mUsed;
        node->mNextFree = mFree;
        mFree = node;
    }

    // Frees the chunks none of whose nodes is in use.
    void Purge() {
        // Drop the free nodes of idle chunks from the free list, then the chunks.
        Node** link = &mFree;
        while (Node* node = *link) {
            if (node->mChunk->mUsed == 0) *link = node->mNextFree;
            else link = &node->mNextFree;
        }
        Chunk** chunkLink = &mChunks;
        while (Chunk* chunk = *chunkLink) {
            if (chunk->mUsed != 0) {
                chunkLink = &chunk->mNext;
                continue;
            }
            *chunkLink = chunk->mNext;
            Node* nodes = NodesOf(chunk);
            for (uint32 i = 0; i < chunk->mCount; ++i) nodes[i].mValue.~T();
            mTotal -= chunk->mCount;
            MemFree(&gHeapCache, chunk);
        }
    }

    uint32 GetTotal() const { return mTotal; }
    uint32 GetUsed() const { return mUsed; }

private:
    static size_t HeaderSize() { return (sizeof(Chunk) + alignof(Node) - 1) / alignof(Node) * alignof(Node); }
    static Node* NodesOf(Chunk* chunk) {
        return reinterpret_cast<Node*>(reinterpret_cast<uint8*>(chunk) + HeaderSize());
    }

    void AddChunk(uint32 count) {
        void* block = MemAllocAligned(&gHeapCache, std::max<size_t>(alignof(Node), 16),
                                      HeaderSize() + sizeof(Node) * count, true);
        Chunk* chunk = static_cast<Chunk*>(block);
        chunk->mNext = mChunks;
        chunk->mCount = count;
        chunk->mUsed = 0;
        mChunks = chunk;
        Node* nodes = NodesOf(chunk);
        for (uint32 i = count; i-- > 0;) {
            new (&nodes[i].mValue) T();
            nodes[i].mChunk = chunk;
            nodes[i].mNextFree = mFree;
            mFree = &nodes[i];
        }
        mTotal += count;
    }

    Chunk* mChunks = nullptr;
    Node* mFree = nullptr;
    uint32 mTotal = 0;
    uint32 mUsed = 0;
    uint32 mFirstTopUp;
    uint32 mGrowth;
};

// A read, write or delete request of the manager with what the manager keeps
// beside it.
enum BlockPool : uint8 { kPoolRead = 0, kPoolReadExtra = 1, kPoolUpdate = 2 };

bool IsExtraCacheName(Symbol cacheName) { return cacheName.GetText()[0] == 'F'; }

}  // namespace

struct CacheReadBlock {
    CacheRequest mRequest;
    CacheHandle* mHandle = nullptr;      // reads: the owning handle
    CacheReadBlock* mNext = nullptr;     // reads: the handle's pending list; updates: the updates list
    CacheReadBlock* mPrev = nullptr;
    ByteBuffer mBytes;                   // writes: the raw bytes
    ByteBuffer mStored;                  // writes with compression 1: the reserved stored form
    ElementLayout mLayout;               // writes: the layout the request points at
    uint32 mInFlight = 0;                // bytes counted in the manager's bytes in flight
    uint8 mPool = kPoolRead;
};

struct CacheMgr::Impl {
    NodePool<CacheHandle> handles{512, 32};
    NodePool<CacheHandle> extraHandles{0, 32};
    NodePool<CacheReadBlock> blocks{682, 32};
    NodePool<CacheReadBlock> extraBlocks{0, 32};
    NodePool<CacheReadBlock> updates{0, 16};
    Semaphore syncDone{0, 1, nullptr};
    CacheRequestQueue completed[3];
    CacheReadBlock* updatesFirst = nullptr;  // writes and deletes in flight
    uint32 updateCount = 0;
    HeapArray<CacheWriteListener, CacheHeap> listeners;
};

// ---------------------------------------------------------------------------
// The manager

CacheMgr* CacheMgr::Get() {
    if (!gCacheMgr) {
        CacheThread* backend = gBackendFactory(GetCacheRootFolder(), EnglishSuffix());
        void* block = MemAllocAligned(&gHeapCache, alignof(CacheMgr), sizeof(CacheMgr), true);
        gCacheMgr = new (block) CacheMgr(backend);
    }
    return gCacheMgr;
}

CacheMgr* CacheMgr::GetIfCreated() { return gCacheMgr; }

void CacheMgr::Configure(const uint8 activePlatforms[8], const uint8 compressPlatforms[8], uint32 writeBudgetMegabytes,
                         uint32 readThrottleMegabytesPerSecond, const Symbol* languageCodes, size_t languageCount) {
    CacheSettings& settings = Settings();
    settings.configured = true;
    const bool stripped = IsStripped();
    if (stripped) {
        // A stripped installation reads only what it ships with.
        std::memset(settings.active, 0, sizeof(settings.active));
        settings.active[kPlatformWindows] = 1;
        settings.active[kPlatformDx9] = 1;
    } else {
        for (int32 i = 0; i < kCachePlatformCount; ++i) {
            settings.active[i] = activePlatforms ? activePlatforms[i] : 0;
            settings.compress[i] = compressPlatforms ? compressPlatforms[i] : 0;
        }
    }
    // In 64 bits: a budget above 4 GB is as good as none.
    const uint64 budget = uint64(writeBudgetMegabytes) * 1048576u;
    settings.writeBudget = budget > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32(budget);
    CacheMgr* mgr = Get();
    mgr->GetBackend()->SetReadThrottle(readThrottleMegabytesPerSecond);
    BuildLanguageSuffixes(settings.suffixes, languageCodes, languageCodes ? languageCount : 0);
    if (stripped) return;
    for (int32 i = 0; i <= kPlatformAndroid; ++i) {
        if (!settings.active[i]) continue;
        String folder = GetCacheRootFolder();
        if (!folder.IsEmpty() && folder[folder.Length() - 1] != '/') folder.Append("/", 1);
        folder.Append("Cache.", 6);
        folder.Append(GetPlatformName(i).CStr(), GetPlatformName(i).Length());
        if (!IsDirectory(folder)) CreateSingleDirectory(folder);
    }
}

CacheMgr::CacheMgr(CacheThread* backend) : mBackend(backend) {
    void* block = MemAllocAligned(&gHeapCache, alignof(Impl), sizeof(Impl), true);
    mImpl = new (block) Impl();
}

CacheMgr::~CacheMgr() {
    // Every write and delete must reach the files (and its listeners) first.
    while (mImpl->updateCount != 0) {
        ProcessCompletions(false, kNoDeadline);
        if (mImpl->updateCount == 0 || GiveUpWaiting()) break;
        Platform::SleepMs(1);
    }
    if (mBackend) {
        mBackend->Stop();
        delete mBackend;  // virtual destructor, the backend's own heap
        mBackend = nullptr;
    }
    // Requests the backend handed back but nobody took (a give-up above).
    for (CacheRequestQueue& queue : mImpl->completed) queue.clear();
    mImpl->~Impl();
    MemFree(&gHeapCache, mImpl);
    mImpl = nullptr;
}

bool CacheMgr::GiveUpWaiting() { return IsStripped() && GetExitCode() == 2; }

void CacheMgr::AddCacheLocation(const String& folder) {
    Flush();
    mBackend->AddCacheLocation(folder);
}

void CacheMgr::RemoveCacheLocation(const String& folder, bool cancelAll) {
    if (cancelAll) mBackend->CancelAll();
    Flush();
    mBackend->RemoveCacheLocation(folder);
}

CacheHandle* CacheMgr::TakeHandle(const CacheKey& key) {
    const bool extra = IsExtraCacheName(key.mCacheName);
    CacheHandle* handle = extra ? mImpl->extraHandles.Take() : mImpl->handles.Take();
    // A fresh handle whatever its last use left behind.
    handle->mKey = key;
    handle->mKind = kCacheHandleIdle;
    handle->mPriority = 0;
    handle->mCallback = nullptr;
    handle->mUserData = nullptr;
    handle->mReadContext = nullptr;
    handle->mData.Clear();
    handle->mCompression = 0;
    handle->mModified = 0;
    handle->mSwapWidth = 0;
    handle->mLayout = ElementLayout();
    handle->mOffset = 0;
    handle->mStoredOffset = kUnsetStoredOffset;
    handle->mSize = 0;
    handle->mMissing = false;
    handle->mFailed = false;
    handle->mExtraPool = extra;
    handle->mClosed = false;
    handle->mPendingFirst = handle->mPendingLast = nullptr;
    handle->mPendingCount = 0;
    handle->mOwner = this;
    return handle;
}

void CacheMgr::ReturnHandle(CacheHandle* handle) {
    handle->mKind = kCacheHandleIdle;
    handle->mData.Free();
    handle->mCallback = nullptr;
    handle->mUserData = nullptr;
    if (handle->mExtraPool) mImpl->extraHandles.Give(handle);
    else mImpl->handles.Give(handle);
}

CacheReadBlock* CacheMgr::TakeReadBlock(bool extra) {
    CacheReadBlock* block = extra ? mImpl->extraBlocks.Take() : mImpl->blocks.Take();
    block->mPool = extra ? kPoolReadExtra : kPoolRead;
    return block;
}

void CacheMgr::ReturnReadBlock(CacheReadBlock* block) {
    // Leave nothing of the last use behind (semaphore reference, pointers).
    block->mRequest = CacheRequest();
    block->mHandle = nullptr;
    block->mNext = block->mPrev = nullptr;
    block->mBytes.Free();
    block->mStored.Free();
    block->mInFlight = 0;
    switch (block->mPool) {
        case kPoolReadExtra: mImpl->extraBlocks.Give(block); break;
        case kPoolUpdate: mImpl->updates.Give(block); break;
        default: mImpl->blocks.Give(block); break;
    }
}

CacheHandle* CacheMgr::OpenWrite(const CacheKey& key, uint64 modified, int32 compression) {
    Delete(key);
    CacheHandle* handle = TakeHandle(key);
    handle->mKind = kCacheHandleWrite;
    handle->mModified = modified;
    const bool compresses =
        key.mPlatform >= 0 && key.mPlatform < kCachePlatformCount && Settings().compress[key.mPlatform] != 0;
    if (compression == kCacheCompress && !compresses) compression = kCacheStoreRaw;
    if (compression < kCacheStoreRaw || compression > kCachePrecompressed) compression = kCacheStoreRaw;
    handle->mCompression = compression;
    return handle;
}

CacheHandle* CacheMgr::OpenRead(const CacheKey& key) {
    CacheHandle* handle = TakeHandle(key);
    handle->mKind = kCacheHandleRead;
    const int32 size = GetSize(key);
    if (size < 0) {
        handle->mMissing = true;
        return handle;
    }
    handle->mSize = uint32(size);
    handle->mReadContext = mBackend->AcquireReadContext();
    return handle;
}

CacheHandle* CacheMgr::OpenReadAsync(const CacheKey& key, CacheReadCallback callback, void* userData,
                                     int32 priority) {
    CacheHandle* handle = TakeHandle(key);
    handle->mKind = kCacheHandleReadAsync;
    handle->mCallback = callback;
    handle->mUserData = userData;
    handle->mPriority = priority < 0 || priority > 2 ? kCachePriorityNormal : priority;
    const int32 size = GetSize(key);
    if (size < 0) handle->mMissing = true;
    else handle->mSize = uint32(size);
    return handle;
}

void CacheMgr::Delete(const CacheKey& key) {
    if (mBackend->Exists(key, false)) QueueDelete(key);
}

void CacheMgr::QueueDelete(const CacheKey& key) {
    CacheReadBlock* node = mImpl->updates.Take();
    node->mPool = kPoolUpdate;
    node->mRequest.mKey = key;
    node->mRequest.mKind = kCacheDelete;
    node->mRequest.mPriority = kCachePriorityNormal;
    node->mRequest.mUser = node;
    node->mNext = mImpl->updatesFirst;
    node->mPrev = nullptr;
    if (mImpl->updatesFirst) mImpl->updatesFirst->mPrev = node;
    mImpl->updatesFirst = node;
    ++mImpl->updateCount;
    mBackend->Queue(&node->mRequest);
}

bool CacheMgr::Exists(const CacheKey& key) { return mBackend->Exists(key, true); }
int32 CacheMgr::GetSize(const CacheKey& key) { return mBackend->GetSize(key); }
uint64 CacheMgr::GetTimeStamp(const CacheKey& key) { return mBackend->GetTimeStamp(key); }

void CacheMgr::Update(uint64 deadline) { ProcessCompletions(false, deadline); }
void CacheMgr::UpdateAll() { ProcessCompletions(true, kNoDeadline); }

void CacheMgr::Pause() { mBackend->Pause(); }
void CacheMgr::Resume() { mBackend->Resume(); }
bool CacheMgr::SetFilter(const CacheFilter& filter) { return mBackend->SetFilter(filter); }
void CacheMgr::ClearFilter() { mBackend->ClearFilter(); }

bool CacheMgr::GetLocation(String& path, uint64& offset, const CacheKey& key) {
    path.Clear();
    offset = 0;
    mBackend->GetLocation(path, offset, key);
    return !path.IsEmpty();
}

void CacheMgr::RegisterCacheName(Symbol cacheName, int32 id) { mBackend->RegisterCacheName(cacheName, id); }
const CacheStatistics& CacheMgr::GetStatistics() { return mBackend->GetStatistics(); }
void CacheMgr::ResetStatistics() { mBackend->ResetStatistics(); }
void CacheMgr::TickStatistics(const CacheStatistics& statistics) { mBackend->TickStatistics(statistics); }
bool CacheMgr::HasSingleLocation() { return mBackend->HasSingleLocation(); }
void CacheMgr::WriteCacheReports() { mBackend->WriteCacheReports(); }
void CacheMgr::ListKeys(Array<CacheKey>& out) { mBackend->ListKeys(out, Settings().active); }
void CacheMgr::ListCacheFilePaths(Array<String>& out) { mBackend->ListCacheFilePaths(out, Settings().active); }

void CacheMgr::AddWriteListener(CacheWriteListener listener) {
    if (listener) mImpl->listeners.PushBack(listener);
}

void CacheMgr::RemoveWriteListener(CacheWriteListener listener) {
    auto& listeners = mImpl->listeners;
    auto it = std::find(listeners.begin(), listeners.end(), listener);
    if (it != listeners.end()) listeners.Erase(it);
}

void CacheMgr::Purge() {
    mImpl->blocks.Purge();
    mImpl->extraBlocks.Purge();
    mImpl->handles.Purge();
    mImpl->extraHandles.Purge();
    mImpl->updates.Purge();
    mBackend->Purge();
}

void CacheMgr::NotifyListeners(const CacheKey& key, uint32 size, const ByteBuffer& bytes, int32 compressed,
                               int32 outcome) {
    // A listener may add or remove listeners: walk a copy.
    const size_t count = mImpl->listeners.Size();
    if (count == 0) return;
    CacheWriteListener local[16];
    HeapArray<CacheWriteListener, CacheHeap> spill;
    CacheWriteListener* list = local;
    if (count > 16) {
        spill.Resize(count);
        list = spill.Data();
    }
    std::memcpy(list, mImpl->listeners.Data(), sizeof(CacheWriteListener) * count);
    for (size_t i = 0; i < count; ++i) list[i](key, size, bytes, compressed, outcome);
}

// ---- Writes ----------------------------------------------------------------------------

void CacheMgr::CloseWrite(CacheHandle* handle) {
    const uint32 size = uint32(handle->mData.Size());
    const uint64 bound = CompressBound(size);
    // Hold back while the bytes in flight would pass the budget (a write
    // alone always goes).
    while (mBytesInFlight != 0 && uint64(mBytesInFlight) + size + bound > Settings().writeBudget) {
        if (GiveUpWaiting()) break;
        Platform::SleepMs(10);
        UpdateAll();
    }

    CacheReadBlock* node = mImpl->updates.Take();
    node->mPool = kPoolUpdate;
    CacheRequest& request = node->mRequest;
    request.mKey = handle->mKey;
    request.mKind = kCacheWrite;
    request.mPriority = kCachePriorityNormal;
    request.mFailed = 0;
    request.mModified = handle->mModified;
    request.mSwapWidth = handle->mSwapWidth;
    node->mLayout = handle->mLayout;
    request.mLayout = node->mLayout.IsActive() ? &node->mLayout : nullptr;
    request.mUser = node;
    node->mBytes.Swap(handle->mData);
    int32 compression = handle->mCompression;
    if (handle->mSwapWidth == 0 && node->mBytes.IsEmpty()) compression = kCacheStoreRaw;
    request.mCompression = compression;

    uint8* bytes = node->mBytes.IsEmpty() ? nullptr : node->mBytes.Data();
    switch (compression) {
        case kCacheCompress:
            node->mStored.Grow(size_t(bound));
            request.mData = bytes;
            request.mSize = size;
            request.mStoredData = node->mStored.Data();
            request.mStoredCapacity = uint32(bound);
            request.mStoredSize = 0;
            node->mInFlight = uint32(size + bound);
            break;
        case kCachePrecompressed:
            request.mData = bytes;
            request.mStoredData = bytes;
            request.mStoredSize = size;
            request.mSize = handle->mSize;
            node->mInFlight = size;
            break;
        default:
            request.mData = bytes;
            request.mStoredData = bytes;
            request.mSize = size;
            request.mStoredSize = size;
            node->mInFlight = size;
            break;
    }
    mBytesInFlight += node->mInFlight;

    node->mNext = mImpl->updatesFirst;
    node->mPrev = nullptr;
    if (mImpl->updatesFirst) mImpl->updatesFirst->mPrev = node;
    mImpl->updatesFirst = node;
    ++mImpl->updateCount;
    mBackend->Queue(&request);
    ReturnHandle(handle);
}

bool CacheMgr::CancelWrite(CacheHandle* handle) {
    const CacheKey key = handle->mKey;
    handle->mData.Free();
    ReturnHandle(handle);
    static const ByteBuffer kNoBytes;
    NotifyListeners(key, 0, kNoBytes, 0, kCacheWriteDiscarded);
    return true;
}

// ---- Reads --------------------------------------------------------------------------------

uint8 CacheMgr::ReadBlock(CacheHandle* handle, void* buffer, uint32 length) {
    // The outcome belongs to the reads since the handle was last idle.
    if (handle->mPendingCount == 0) handle->mFailed = false;
    if (handle->mMissing) {
        handle->mFailed = true;
        return kCacheReadFailed;
    }
    if (handle->mOffset > handle->mSize || length > handle->mSize - handle->mOffset) {
        gLogCache.Begin(kLogError) << "Refused a read past the end of " << CacheKeyToString(handle->mKey)
                                   << ": offset " << handle->mOffset << " + " << length << " > size "
                                   << handle->mSize << "\n";
        handle->mFailed = true;
        return kCacheReadFailed;
    }
    if (length == 0) return kCacheReadDone;
    if (!buffer) {
        handle->mFailed = true;
        return kCacheReadFailed;
    }

    // A synchronous read of stored bytes with nothing of the handle in flight
    // and no write or delete of the entry on its way: read at once on this
    // thread (the backend refuses when anything stands in the way).
    if (handle->mKind == kCacheHandleRead && handle->mPendingCount == 0 && !handle->mLayout.IsActive() &&
        !UpdateInFlight(handle->mKey)) {
        CacheRequest now;
        now.mKey = handle->mKey;
        now.mKind = kCacheRead;
        now.mPriority = uint8(handle->mPriority);
        now.mData = buffer;
        now.mOffset = handle->mOffset;
        now.mStoredOffset = handle->mStoredOffset;
        now.mSize = length;
        now.mGroup = reinterpret_cast<uintptr>(handle);
        now.mStream = handle->mReadContext;
        if (mBackend->ReadNow(&now)) {
            handle->mOffset += length;
            handle->mStoredOffset = kUnsetStoredOffset;
            return kCacheReadDone;
        }
    }

    CacheReadBlock* block = TakeReadBlock(handle->mExtraPool);
    block->mHandle = handle;
    block->mPrev = handle->mPendingLast;
    block->mNext = nullptr;
    if (handle->mPendingLast) handle->mPendingLast->mNext = block;
    else handle->mPendingFirst = block;
    handle->mPendingLast = block;
    ++handle->mPendingCount;

    CacheRequest& request = block->mRequest;
    request.mKey = handle->mKey;
    request.mKind = kCacheRead;
    request.mPriority = uint8(handle->mPriority);
    request.mFailed = 0;
    request.mLayout = handle->mLayout.IsActive() ? &handle->mLayout : nullptr;
    request.mStream = handle->mReadContext;
    request.mData = buffer;
    request.mOffset = handle->mOffset;
    request.mStoredOffset = handle->mStoredOffset;
    request.mSize = length;
    request.mGroup = reinterpret_cast<uintptr>(handle);
    request.mUser = block;
    const bool synchronous = handle->mKind == kCacheHandleRead;
    if (synchronous) {
        request.mDone = mImpl->syncDone;
        mSyncWaiting = true;
    }
    mBackend->Queue(&request);
    handle->mOffset += length;
    handle->mStoredOffset = kUnsetStoredOffset;
    if (!synchronous) return kCacheReadPending;

    // Wait for this block: the cache thread signals syncDone when the block
    // can be handed back, the backend's Update then hands it back. The first
    // attempt comes before any wait: the backend takes queued requests in
    // only through Update, so waiting first would idle the cache thread. A
    // backend with a thread of its own signals every read once, so the
    // waiter sleeps until then (the time-out only lets it check for a
    // failing start-up); another one is stepped by Update, paced every 2 ms.
    const bool sleeps = mBackend->SignalsEveryRead();
    bool delivered = false;
    bool signalled = false;
    while (!delivered) {
        const uint64 deadline =
            sleeps ? kNoDeadline
                   : uint64(Platform::QueryPerformanceCounter() + Platform::QueryPerformanceFrequency() / 500);
        if (TryComplete(block, deadline)) {
            delivered = true;
            if (!signalled) mImpl->syncDone.Wait(0);
            break;
        }
        if (GiveUpWaiting()) break;
        // Before the signal this waits for it; after it (the bytes are in,
        // the request only has to be handed back) it paces the retries.
        if (mImpl->syncDone.Wait(sleeps && !signalled ? 100 : 2)) signalled = true;
    }
    mSyncWaiting = false;
    if (!delivered) return kCacheReadFailed;  // abandoned during a failing start-up
    return handle->mFailed ? kCacheReadFailed : kCacheReadDone;
}

bool CacheMgr::UpdateInFlight(const CacheKey& key) const {
    for (const CacheReadBlock* node = mImpl->updatesFirst; node; node = node->mNext)
        if (node->mRequest.mKey == key) return true;
    return false;
}

bool CacheMgr::TryComplete(CacheReadBlock* block, uint64 deadline) {
    const Deadline until = deadline == kNoDeadline ? Deadline::Never() : Deadline::AtTicks(int64(deadline));
    mBackend->Update(mImpl->completed, until);
    CacheRequest* wanted = &block->mRequest;
    // Its own priority first, then the more urgent ones (Boost moves reads up).
    for (int32 p = std::min<int32>(block->mRequest.mPriority, 2); p >= 0; --p) {
        CacheRequestQueue& queue = mImpl->completed[p];
        auto it = std::find(queue.begin(), queue.end(), wanted);
        if (it == queue.end()) continue;
        queue.erase(it);
        Deliver(wanted, false);
        return true;
    }
    return false;
}

void CacheMgr::WaitHandle(CacheHandle* handle) {
    if (handle->mPendingCount == 0) return;
    mBackend->Boost(reinterpret_cast<uintptr>(handle), handle->mPriority);
    // The filter must not keep this handle's reads from being issued.
    const CacheFilter saved = mBackend->GetFilter();
    if (saved.IsSet()) mBackend->ClearFilter();
    while (handle->mPendingFirst) {
        if (TryComplete(handle->mPendingFirst, kNoDeadline)) continue;
        if (GiveUpWaiting()) break;
        Platform::SleepMs(5);
    }
    if (saved.IsSet()) mBackend->SetFilter(saved);
}

void CacheMgr::CloseRead(CacheHandle* handle) {
    if (handle->mPendingCount != 0 && !GiveUpWaiting()) {
        // The caller's buffer must not be written after Close: cancel what
        // has not started and take the rest in. The callback is not called
        // for a closed handle (its user data may be gone).
        handle->mCallback = nullptr;
        handle->mClosed = true;
        if (mBackend->Cancel(reinterpret_cast<uintptr>(handle))) handle->mFailed = true;
        WaitHandle(handle);
    }
    if (handle->mPendingCount != 0) {
        // Abandoned during a failing start-up: the blocks still point at the
        // handle and at its read context, which the cache thread may still
        // decode with, so neither is reused or freed.
        handle->mClosed = true;
        return;
    }
    if (handle->mReadContext) {
        mBackend->ReleaseReadContext(handle->mReadContext);
        handle->mReadContext = nullptr;
    }
    ReturnHandle(handle);
}

// ---- Delivery -------------------------------------------------------------------------------

bool CacheMgr::Deliver(CacheRequest* request, bool holdCallbacks) {
    CacheReadBlock* block = static_cast<CacheReadBlock*>(request->mUser);
    switch (request->mKind) {
        case kCacheRead: {
            CacheHandle* handle = block->mHandle;
            if (holdCallbacks && handle && handle->mCallback) return false;
            const bool failed = request->mFailed != 0;
            if (handle) {
                if (block->mPrev) block->mPrev->mNext = block->mNext;
                else handle->mPendingFirst = block->mNext;
                if (block->mNext) block->mNext->mPrev = block->mPrev;
                else handle->mPendingLast = block->mPrev;
                --handle->mPendingCount;
                if (failed) handle->mFailed = true;
            }
            ReturnReadBlock(block);
            if (handle && handle->mPendingCount == 0 && handle->mCallback)
                handle->mCallback(!handle->mFailed, handle->mUserData);
            return true;
        }
        case kCacheWrite: {
            mBytesInFlight -= std::min(mBytesInFlight, block->mInFlight);
            const int32 outcome = request->mFailed ? kCacheWriteFailed : kCacheWriteApplied;
            const uint32 size = request->mSize;
            if (request->mCompression == kCacheCompress) {
                // The stored form, trimmed to what compression produced.
                block->mStored.Resize(std::min<size_t>(request->mStoredSize, block->mStored.Size()));
                NotifyListeners(request->mKey, size, block->mStored, 1, outcome);
            } else {
                NotifyListeners(request->mKey, size, block->mBytes, request->mCompression == kCachePrecompressed ? 1 : 0,
                                outcome);
            }
            break;
        }
        default:
            break;
    }
    // Writes and deletes leave the updates list.
    if (block->mPrev) block->mPrev->mNext = block->mNext;
    else mImpl->updatesFirst = block->mNext;
    if (block->mNext) block->mNext->mPrev = block->mPrev;
    --mImpl->updateCount;
    ReturnReadBlock(block);
    return true;
}

void CacheMgr::ProcessCompletions(bool holdCallbacks, uint64 deadline) {
    const Deadline until = deadline == kNoDeadline ? Deadline::Never() : Deadline::AtTicks(int64(deadline));
    mBackend->Update(mImpl->completed, until);
    for (int32 p = 0; p < 3; ++p) {
        CacheRequestQueue& queue = mImpl->completed[p];
        // One pass over what is there now; what cannot be delivered yet goes
        // to the back and stays for a later pass.
        size_t left = queue.size();
        while (left-- > 0 && !queue.empty()) {
            CacheRequest* request = queue.front();
            queue.pop_front();
            if (!Deliver(request, holdCallbacks)) {
                queue.push_back(request);
                continue;
            }
            if (p == 2 && until.HasPassed()) break;
        }
    }
}

void CacheMgr::Flush() {
    while (mBackend->IsPaused()) mBackend->Resume();
    const CacheFilter saved = mBackend->GetFilter();
    if (saved.IsSet()) mBackend->ClearFilter();
    for (;;) {
        const bool idle = mBackend->IsIdle();
        ProcessCompletions(false, kNoDeadline);
        if (idle || GiveUpWaiting()) break;
        Platform::SleepMs(1);
    }
    if (saved.IsSet()) mBackend->SetFilter(saved);
}

// ---------------------------------------------------------------------------
// Handles

bool CacheHandle::IsComplete() const { return mKind == kCacheHandleWrite || mPendingCount == 0; }

bool CacheHandle::IsCompressed() const {
    if (mKind == kCacheHandleWrite) return mCompression != 0;
    return !mMissing && mOwner->mBackend->IsCompressed(mKey);
}

int32 CacheHandle::GetPendingCount() const { return mKind == kCacheHandleWrite ? 1 : int32(mPendingCount); }

void CacheHandle::Wait() {
    if (mKind == kCacheHandleRead || mKind == kCacheHandleReadAsync) mOwner->WaitHandle(this);
}

void CacheHandle::Close() {
    if (mKind == kCacheHandleWrite) mOwner->CloseWrite(this);
    else if (mKind == kCacheHandleRead || mKind == kCacheHandleReadAsync) mOwner->CloseRead(this);
}

bool CacheHandle::Cancel() {
    if (mKind == kCacheHandleWrite) return mOwner->CancelWrite(this);
    if (mPendingCount == 0) return true;
    // Cancelled blocks come back without their bytes: the reads failed.
    const bool cancelled = mOwner->mBackend->Cancel(reinterpret_cast<uintptr>(this));
    if (cancelled) mFailed = true;
    return cancelled;
}

uint8 CacheHandle::Read(void* buffer, uint32 length) {
    if (mKind != kCacheHandleRead && mKind != kCacheHandleReadAsync) return kCacheReadFailed;
    return mOwner->ReadBlock(this, buffer, length);
}

void CacheHandle::Seek(uint32 offset, uint32 storedOffset) {
    mOffset = offset;
    mStoredOffset = storedOffset;
}

void CacheHandle::Seek(uint32 offset) {
    mOffset = offset;
    mStoredOffset = kUnsetStoredOffset;
}

uint32 CacheHandle::GetSourceSize() const {
    if (mKind != kCacheHandleWrite) return mSize;
    if (mSwapWidth == 0) return uint32(mData.Size());
    // The key's source file: its scoped name as an engine path under the root.
    String enginePath(mKey.mScope.GetText());
    enginePath.Append(mKey.mName.GetText(), mKey.mName.Length());
    String systemPath;
    BuildSystemPath(systemPath, enginePath, String());
    const uint64 size = GetFileSizeByName(systemPath);
    return size > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32(size);
}

uint32 CacheHandle::GetSize() const { return mKind == kCacheHandleWrite ? uint32(mData.Size()) : mSize; }

void CacheHandle::Write(const void* data, uint32 length, int32 swapBits) {
    if (mKind != kCacheHandleWrite || length == 0 || !data) return;
    const size_t old = mData.Size();
    mData.Append(data, length);
    if (!IsBigEndianCachePlatform(mKey.mPlatform)) return;
    if (swapBits != 16 && swapBits != 32 && swapBits != 64) return;
    const uint32 unit = uint32(swapBits / 8);
    uint8* bytes = mData.Data() + old;
    // Whole units are swapped; a trailing part shorter than a unit stays.
    for (uint32 at = 0; at + unit <= length; at += unit)
        std::reverse(bytes + at, bytes + at + unit);
}

void CacheHandle::SetElementLayout(const ElementLayout& layout) { mLayout = layout; }

void CacheHandle::SetSourceFile(int32 swapWidth) { mSwapWidth = swapWidth == 0 ? 1 : swapWidth; }

void CacheHandle::SetUncompressed() { mCompression = kCacheStoreRaw; }

void CacheHandle::SetPrecompressed(uint32 unpackedSize) {
    mCompression = kCachePrecompressed;
    mSize = unpackedSize;
}
