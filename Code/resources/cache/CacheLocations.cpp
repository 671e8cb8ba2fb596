// The catalogue of cache locations and cache files.
#include "resources/cache/CacheLocations.h"

#include <algorithm>
#include <cstring>

#include "Base/RunEnv.h"
#include "Base/Platform/FileSystem.h"
#include "Base/Platform/ChildProcess.h"
#include "Base/Watchdog.h"
#include "Base/List.h"
#include "Base/Log.h"
#include "Base/Platform/AsyncRead.h"
#include "Base/Platform/Clock.h"
#include "Base/Thread.h"
#include "Base/Timer.h"
#include "resources/cache/CacheReport.h"

namespace {

const char* const kPlatformNames[kCachePlatformCount] = {"Windows", "Xbox360", "PS3", "iOS",
                                                         "Android", "Dx9",     "Dx11", "OGL"};

constexpr uint32 kCopyChunk = 0x20000;

// The folder text of a location with a "/" at its end.
String LocationFolder(const String& location) {
    String folder(location);
    if (!folder.IsEmpty() && folder[folder.Length() - 1] != '/') folder.AppendChar('/');
    return folder;
}

bool EndsWith(const String& text, const char* ending) {
    uint32 n = uint32(std::strlen(ending));
    return text.Length() >= n && std::memcmp(text.CStr() + text.Length() - n, ending, n) == 0;
}

// The file name of a path without folder and extension.
String FileStem(const String& path) {
    int32 slash = path.FindLastChar('/');
    uint32 start = slash < 0 ? 0 : uint32(slash + 1);
    int32 dot = path.FindLastChar('.');
    uint32 end = (dot < 0 || uint32(dot) < start) ? path.Length() : uint32(dot);
    return path.Substr(start, end - start);
}

void SetFileFlags(CacheFile& file) {
    String stem = FileStem(file.mPath);
    file.mNotVideoTexture = std::strstr(stem.CStr(), "VideoTexture") == nullptr;
    file.mIsFMisc = std::strncmp(stem.CStr(), "F.Misc", 6) == 0;
}

// Rank of a cache name's group for the read order.
int32 GroupRank(const char* label) {
    if (std::strcmp(label, "Misc") == 0) return 3;
    if (std::strcmp(label, "Script") == 0) return 2;
    if (std::strcmp(label, "Font") == 0) return 1;
    return 0;
}

const char* GroupLabel(const char* name) {
    // The text from the third character on ("B.Misc" -> "Misc").
    return name[0] && name[1] ? name + 2 : name + std::strlen(name);
}

// Byte-swaps units of width bytes in place.
void SwapUnits(uint8* data, uint32 size, uint32 width) {
    for (uint32 i = 0; i + width <= size; i += width) std::reverse(data + i, data + i + width);
}

}  // namespace

// ---------------------------------------------------------------------------
// Names

const char* GetCachePlatformName(int32 platform) {
    return platform >= 0 && platform < kCachePlatformCount ? kPlatformNames[platform] : "";
}

void AppendCacheKeyText(String& out, const CacheKey& key) {
    out.AppendChar('/');
    out.AppendCStr(GetCachePlatformName(key.mPlatform));
    out.AppendChar('/');
    out.AppendCStr(key.mCacheName.c_str());
    out.AppendCStr(key.mScope.c_str());
    out.AppendCStr(key.mName.c_str());
}

void SplitLanguageSuffix(const String& name, String& base, String& suffix) {
    uint32 n = name.Length();
    if (n >= 3 && name[n - 3] == '_') {
        base = name.Substr(0, n - 3);
        suffix = name.Substr(n - 3, 3);
    } else {
        base = name;
        suffix = String();
    }
}

void NameCacheFile(int32 folderIndex, const char* stem, int32& platform, String& cacheName) {
    String base, suffix;
    SplitLanguageSuffix(String(stem), base, suffix);
    platform = 0;
    cacheName = base;
    if (folderIndex > 0) {
        platform = folderIndex;
    } else {
        for (int32 p = 5; p <= 7; ++p) {
            const char* ending = kPlatformNames[p];
            uint32 n = uint32(std::strlen(ending));
            if (n < base.Length() && EndsWith(base, ending)) {
                platform = p;
                cacheName = base.Substr(0, base.Length() - n);
                break;
            }
        }
    }
    cacheName += suffix;
}

String MakeCacheFilePath(const String& location, int32 platform, Symbol cacheName) {
    String path = LocationFolder(location);
    path += "Cache.";
    path += platform >= 0 && platform <= 4 ? GetCachePlatformName(platform) : "Windows";
    path.AppendChar('/');
    if (platform >= 5 && platform <= 7) {
        String base, suffix;
        SplitLanguageSuffix(String(cacheName.c_str()), base, suffix);
        path += base;
        path += GetCachePlatformName(platform);
        path += suffix;
    } else {
        path += cacheName.c_str();
    }
    path += ".cache";
    return path;
}

bool CacheEntryOrder::operator()(const char* a, int32 kindA, const char* b, int32 kindB) const {
    uint8 pa = mPriority[uint32(kindA) & 7], pb = mPriority[uint32(kindB) & 7];
    if (pa != pb) return pa < pb;
    bool ua = std::strchr(a, '_') != nullptr, ub = std::strchr(b, '_') != nullptr;
    if (ua != ub) return ua;
    bool fa = a[0] == 'F', fb = b[0] == 'F';
    if (fa != fb) return fa;
    const char* la = GroupLabel(a);
    const char* lb = GroupLabel(b);
    int32 ra = GroupRank(la), rb = GroupRank(lb);
    if (ra != rb) return ra < rb;
    if (ra == 0) {
        int c = std::strcmp(la, lb);  // strcmp compares as unsigned bytes
        if (c != 0) return c > 0;
    }
    bool ba = a[0] == 'B', bb = b[0] == 'B';
    if (ba != bb) return ba;
    bool ha = a[0] == 'H', hb = b[0] == 'H';
    if (ha != hb) return ha;
    return false;
}

// ---------------------------------------------------------------------------
// Catalogue

CacheCatalogue::CacheCatalogue(const String& rootFolder) {
    mLocations.emplace_back();
    mLocations.back().mPath = rootFolder;
}

CacheCatalogue::~CacheCatalogue() {
    // The owner closes the files first; handles left open are closed here.
    for (CacheLocation& location : mLocations)
        for (CacheFile& file : location.mFiles) {
            Platform::CloseAsyncFile(file.mHandle);
            file.mHandle = nullptr;
        }
}

uint32 CacheCatalogue::GetFileCount() const {
    uint32 n = 0;
    for (const CacheLocation& location : mLocations) n += uint32(location.mFiles.size());
    return n;
}

void CacheCatalogue::ScanLocation(CacheLocation& location) {
    const int32 folders = IsStrippedInstallation() ? 1 : 5;
    const String root = LocationFolder(location.mPath);
    for (int32 i = 0; i < folders; ++i) {
        String folder = root + "Cache." + GetCachePlatformName(i);
        List<String> found;
        FindFiles(folder, String("*.cache"), found, false);
        for (const String& path : found) {
            if (!EndsWith(path, ".cache")) continue;  // the listing ignores case; the name must not
            CacheFile file;
            String name;
            NameCacheFile(i, FileStem(path).CStr(), file.mPlatform, name);
            file.mCacheName = Symbol(name);
            file.mPath = path;
            file.mSortKey = ComputeSortKey(file.mCacheName, file.mPlatform);
            SetFileFlags(file);
            location.mFiles.push_back(std::move(file));
        }
    }
}

void CacheCatalogue::AddLocation(const String& path) {
    if (path.IsEmpty()) return;
    CloseFiles();
    mLocations.emplace_front();
    mLocations.front().mPath = path;
    ScanLocation(mLocations.front());
    gLogCache.Begin(kLogInfo) << "Added " << path << " as a cache location.\n";
    OpenFiles();
}

bool CacheCatalogue::RemoveLocation(const String& path) {
    if (path.IsEmpty()) return false;
    CloseFiles();
    bool removed = false;
    auto it = mLocations.begin();
    for (; it != mLocations.end(); ++it)
        if (it->mPath == path) break;
    if (it == mLocations.end()) {
        gLogCache.Begin(kLogInfo) << "Could not find " << path << " in the list of cache locations.\n";
    } else {
        bool inUse = false;
        for (const CacheFile& file : it->mFiles)
            if (mHost && mHost->IsFileInUse(&file)) inUse = true;
        if (inUse) {
            gLogCache.Begin(kLogError) << "Cannot remove " << path
                                       << " as a cache location while its files are being read.\n";
        } else {
            WriteCacheReport(*it);
            for (CacheFile& file : it->mFiles) {
                if (mHost) mHost->OnTableChanging(&file, Symbol(), Symbol());
                DropFromQueues(&file);
            }
            mLocations.erase(it);
            gLogCache.Begin(kLogInfo) << "Removed " << path << " as a cache location.\n";
            removed = true;
        }
    }
    OpenFiles();
    return removed;
}

bool CacheCatalogue::HasSingleLocation() const {
    return mLocations.size() <= 1;
}

// ---- Cache names ----

void CacheCatalogue::RegisterCacheName(Symbol cacheName, int32 id) {
    NameId* it = std::lower_bound(mCacheNameIds.begin(), mCacheNameIds.end(), cacheName,
                                  [](const NameId& a, Symbol b) { return a.mName < b; });
    if (it != mCacheNameIds.end() && it->mName == cacheName)
        it->mId = id;
    else
        mCacheNameIds.InsertOne(it, NameId{cacheName, id});
    for (CacheLocation& location : mLocations)
        for (CacheFile& file : location.mFiles)
            if (file.mCacheName == cacheName) file.mSortKey = uint32(id) | (uint32(file.mPlatform) << 16);
}

uint32 CacheCatalogue::ComputeSortKey(Symbol cacheName, int32 platform) const {
    if (mCacheNameIds.IsEmpty()) return 0;
    const NameId* it = std::lower_bound(mCacheNameIds.begin(), mCacheNameIds.end(), cacheName,
                                        [](const NameId& a, Symbol b) { return a.mName < b; });
    uint32 id = (it != mCacheNameIds.end() && it->mName == cacheName) ? uint32(it->mId) : 0;
    return (uint32(platform) << 16) | id;
}

// ---- Lookups ----

const CacheTocEntry* CacheCatalogue::FindEntry(const CacheKey& key, bool allLocations, CacheFile** fileOut) {
    for (CacheLocation& location : mLocations) {
        for (CacheFile& file : location.mFiles) {
            if (file.mPlatform != key.mPlatform || file.mCacheName != key.mCacheName) continue;
            ParseToc(file);
            if (const CacheTocEntry* entry = FindCacheTocEntry(file.mEntries, key.mScope, key.mName)) {
                if (fileOut) *fileOut = &file;
                return entry;
            }
        }
        if (!allLocations) break;
    }
    return nullptr;
}

CacheFile* CacheCatalogue::ResolveFile(const CacheKey& key, bool* waiting) {
    if (waiting) *waiting = false;
    for (CacheLocation& location : mLocations) {
        for (CacheFile& file : location.mFiles) {
            if (file.mPlatform != key.mPlatform || file.mCacheName != key.mCacheName) continue;
            if (!file.mTocLoaded) {
                if (waiting) *waiting = true;
                return nullptr;
            }
            if (FindCacheTocEntry(file.mEntries, key.mScope, key.mName)) return &file;
        }
    }
    return nullptr;
}

CacheFile* CacheCatalogue::FindWriteTarget(int32 platform, Symbol cacheName) {
    for (CacheFile& file : mLocations.front().mFiles)
        if (file.mPlatform == platform && file.mCacheName == cacheName) return &file;
    return nullptr;
}

CacheFile* CacheCatalogue::FindOrCreateWriteTarget(int32 platform, Symbol cacheName) {
    if (CacheFile* file = FindWriteTarget(platform, cacheName)) {
        ParseToc(*file);
        return file;
    }
    CacheLocation& location = mLocations.front();
    CacheFile file;
    file.mCacheName = cacheName;
    file.mPlatform = platform;
    file.mPath = MakeCacheFilePath(location.mPath, platform, cacheName);
    file.mSortKey = ComputeSortKey(cacheName, platform);
    file.mTocLoaded = true;
    SetFileFlags(file);
    location.mFiles.push_back(std::move(file));
    return &location.mFiles.back();
}

CacheLocation* CacheCatalogue::FindLocationOf(const CacheFile* file) {
    for (CacheLocation& location : mLocations)
        for (const CacheFile& f : location.mFiles)
            if (&f == file) return &location;
    return nullptr;
}

// ---- Tables ----

void CacheCatalogue::ForgetTable(CacheFile& file) {
    file.mEntries.Clear();
    file.mFreeBlocks.Clear();
    file.mScopes.Clear();
    file.mTocBytes.Clear();
    file.mHasTocBytes = false;
    file.mTocLoaded = false;
}

void CacheCatalogue::DropFromQueues(const CacheFile* file) {
    for (size_t i = mTocLoadQueue.Size(); i-- > 0;)
        if (mTocLoadQueue[i] == file) mTocLoadQueue.Erase(mTocLoadQueue.begin() + i);
    for (size_t i = mTocParseQueue.Size(); i-- > 0;)
        if (mTocParseQueue[i] == file) mTocParseQueue.Erase(mTocParseQueue.begin() + i);
}

void CacheCatalogue::QueueTocLoads() {
    mTocLoadQueue.Clear();
    mTocParseQueue.Clear();
    for (CacheLocation& location : mLocations)
        for (CacheFile& file : location.mFiles) {
            ForgetTable(file);
            mTocLoadQueue.PushBack(&file);
        }
    CacheEntryOrder order;
    std::stable_sort(mTocLoadQueue.begin(), mTocLoadQueue.end(), order);
}

// Reads the file's table whole into mTocBytes. A file whose data file and
// table are both missing (a write target not created yet) counts as an empty
// table: false, and the file is marked loaded.
bool CacheCatalogue::ReadTocBytes(CacheFile& file) {
    const String tocPath = GetCacheTocPath(file.mPath);
    const bool dataExists = Exists(file.mPath);
    if (!dataExists && !Exists(tocPath)) {
        file.mTocLoaded = true;
        file.mFileSize = 0;
        return false;
    }
    file.mFileSize = dataExists ? GetFileSizeByName(file.mPath) : 0;
    file.mTocBytes.Clear();
    file.mHasTocBytes = true;
    FileHandle handle = OpenFile(tocPath, 0);
    if (!handle) return true;  // no bytes: the parse reports the table as broken
    uint64 size = GetFileSizeByHandle(handle);
    if (size > 0 && size < 0x80000000ull) {
        file.mTocBytes.Resize(size_t(size));
        if (!ReadFileExact(handle, file.mTocBytes.Data(), size)) file.mTocBytes.Clear();
    }
    CloseHandleAndClear(handle);
    return true;
}

bool CacheCatalogue::LoadNextToc() {
    while (!mTocLoadQueue.IsEmpty()) {
        CacheFile* file = mTocLoadQueue.Back();
        mTocLoadQueue.PopBack();
        if (file->mTocLoaded || file->mHasTocBytes) continue;
        if (ReadTocBytes(*file)) mTocParseQueue.PushBack(file);
        return true;
    }
    return false;
}

bool CacheCatalogue::ParseReadyTocs(const Deadline& deadline) {
    bool parsed = false;
    while (!mTocParseQueue.IsEmpty() && !deadline.HasPassed()) {
        CacheFile* file = mTocParseQueue.Back();
        mTocParseQueue.PopBack();
        if (file->mTocLoaded || !file->mHasTocBytes) continue;
        ParseToc(*file);
        parsed = true;
    }
    return parsed;
}

void CacheCatalogue::ParseToc(CacheFile& file) {
    if (file.mTocLoaded) return;
    BeginLongOperation();
    if (!file.mHasTocBytes && !ReadTocBytes(file)) {
        EndLongOperation();
        return;  // no table and no data file: an empty table
    }
    file.mTocLoaded = true;
    const uint8* bytes = file.mTocBytes.Data();
    static const uint8 kNone = 0;
    bool ok = ReadCacheToc(bytes ? bytes : &kNone, file.mTocBytes.Size(), file.mPath, file.mFileSize, file.mEntries,
                           file.mFreeBlocks, file.mScopes);
    file.mTocBytes.Clear();
    file.mHasTocBytes = false;
    if (!ok && !IsStrippedInstallation()) {
        if (CacheLocation* location = FindLocationOf(&file)) DeleteBrokenFiles(*location, file.mCacheName);
    }
    EndLongOperation();
}

void CacheCatalogue::DeleteBrokenFiles(CacheLocation& location, Symbol cacheName) {
    LockSharedWrite();
    const bool wasOpen = mFilesOpen;
    CloseFiles();
    for (CacheFile& file : location.mFiles) {
        if (file.mCacheName != cacheName) continue;
        if (mHost && mHost->IsFileInUse(&file)) {
            gLogCache.Begin(kLogWarning) << "Keeping " << file.mPath << " while it is being read.\n";
            continue;
        }
        gLogCache.Begin(kLogError) << "Deleting the damaged cache file " << file.mPath << " so that it is rebuilt.\n";
        const String tocPath = GetCacheTocPath(file.mPath);
        if (Exists(file.mPath)) DeleteFileForced(file.mPath);
        if (Exists(tocPath)) DeleteFileForced(tocPath);
        if (mHost) mHost->OnTableChanging(&file, Symbol(), Symbol());
        ForgetTable(file);
        file.mTocLoaded = true;
        file.mFileSize = 0;
        DropFromQueues(&file);
    }
    if (wasOpen) OpenFiles();
    UnlockSharedWrite();
}

bool CacheCatalogue::LockSharedWrite() {
    if (mWriteDepth++ > 0 || !mSharedLock) return false;
    return mSharedLock->LockWrite();
}

void CacheCatalogue::UnlockSharedWrite() {
    if (mWriteDepth == 0) return;
    if (--mWriteDepth == 0 && mSharedLock) mSharedLock->UnlockWrite();
}

// ---- Files ----

void CacheCatalogue::OpenFiles() {
    mFilesOpen = true;
    for (CacheLocation& location : mLocations)
        for (CacheFile& file : location.mFiles)
            if (!file.mHandle) file.mHandle = Platform::OpenAsyncFile(file.mPath.CStr());
}

void CacheCatalogue::CloseFiles() {
    if (!mFilesOpen) return;
    if (mHost) mHost->OnFilesClosing();
    mFilesOpen = false;
    for (CacheLocation& location : mLocations)
        for (CacheFile& file : location.mFiles) {
            Platform::CloseAsyncFile(file.mHandle);
            file.mHandle = nullptr;
        }
}

// ---- Writes ----

bool CacheCatalogue::ApplyDelete(CacheFile& file, Symbol scope, Symbol name) {
    ParseToc(file);
    CacheTocEntry* entry = FindCacheTocEntry(file.mEntries, scope, name);
    if (!entry) return false;
    if (mHost) mHost->OnTableChanging(&file, scope, name);
    return FreeCacheEntry(file.mPath, file.mEntries, entry, file.mFreeBlocks);
}

bool CacheCatalogue::ApplyWrite(CacheFile& file, Symbol scope, Symbol name, const void* storedData, uint32 storedSize,
                                uint32 unpackedSize, uint64 modified) {
    ParseToc(file);
    if (FindCacheTocEntry(file.mEntries, scope, name)) return false;
    if (mHost) mHost->OnTableChanging(&file, scope, name);
    CacheTocEntry entry;
    entry.mScope = scope;
    entry.mName = name;
    entry.mStoredSize = storedSize;
    entry.mUnpackedSize = unpackedSize;
    entry.mModified = modified ? modified : Platform::GetSystemTimeAsFileTime();
    CreateDirectoryPath(file.mPath);
    if (!AllocateCacheEntry(file.mPath, entry, storedData, file.mFreeBlocks, file.mScopes, kCacheAllocReserveSlack))
        return false;
    InsertCacheTocEntry(file.mEntries, entry);
    return true;
}

bool CacheCatalogue::ApplySourceWrite(CacheFile& file, Symbol scope, Symbol name, int32 swapWidth, uint64 modified) {
    ParseToc(file);
    if (FindCacheTocEntry(file.mEntries, scope, name)) return false;

    // The source file: the key's scoped name as an engine path. A localised
    // key ("..._en" in the name) first tries the variant of its cache name's
    // language.
    String built;
    BuildSystemPath(built, String(scope.c_str()) + name.c_str(), String());
    String candidates[2];
    uint32 candidateCount = 0;
    int32 u = built.FindLastChar('_');
    if (u >= 0 && std::strncmp(built.CStr() + u, "_en", 3) == 0 && std::strchr(built.CStr() + u, '/') == nullptr) {
        const char* cacheText = file.mCacheName.c_str();
        const char* suffix = std::strrchr(cacheText, '_');
        if (suffix) {
            String variant(built);
            variant.Replace(uint32(u), 3, String(suffix));
            candidates[candidateCount++] = variant;
        }
    }
    candidates[candidateCount++] = built;

    FileHandle source = nullptr;
    for (uint32 i = 0; i < candidateCount && !source; ++i) source = OpenFile(candidates[i], 0);
    if (!source) {
        gLogCache.Begin(kLogWarning) << "Cannot open the source file " << built << " of " << scope.c_str()
                                     << name.c_str() << "\n";
        return false;
    }
    const uint64 size = GetFileSizeByHandle(source);
    if (size >= 0x100000000ull) {
        gLogCache.Begin(kLogError) << "The source file " << built << " is too large for the cache\n";
        CloseHandleAndClear(source);
        return false;
    }
    if (mHost) mHost->OnTableChanging(&file, scope, name);
    CacheTocEntry entry;
    entry.mScope = scope;
    entry.mName = name;
    entry.mStoredSize = uint32(size);
    entry.mUnpackedSize = uint32(size);
    entry.mModified = modified ? modified : Platform::GetSystemTimeAsFileTime();
    CreateDirectoryPath(file.mPath);
    if (!AllocateCacheEntry(file.mPath, entry, nullptr, file.mFreeBlocks, file.mScopes,
                            kCacheAllocReserveSlack | kCacheAllocNoData)) {
        CloseHandleAndClear(source);
        return false;
    }
    CacheTocEntry* inserted = InsertCacheTocEntry(file.mEntries, entry);

    bool copied = false;
    FileHandle target = OpenCacheFileForWrite(file.mPath);
    if (target && SeekFile(target, int64(entry.mOffset), 0)) {
        HeapArray<uint8, CacheHeap> chunk;
        chunk.Resize(kCopyChunk);
        const uint32 width = (file.mPlatform == 1 || file.mPlatform == 2) && (swapWidth == 16 || swapWidth == 32)
                                 ? uint32(swapWidth) / 8
                                 : 0;
        uint64 left = size;
        copied = true;
        while (left > 0) {
            uint32 n = uint32(std::min<uint64>(left, kCopyChunk));
            if (!ReadFileExact(source, chunk.Data(), n)) {
                copied = false;
                break;
            }
            if (width) SwapUnits(chunk.Data(), n, width);
            if (!WriteFileExact(target, chunk.Data(), n)) {
                copied = false;
                break;
            }
            left -= n;
        }
    }
    CloseHandleAndClear(target);
    CloseHandleAndClear(source);
    if (!copied) {
        // The record is on disk already: turn it into a free block so that the
        // table never lists bytes that were not written.
        gLogCache.Begin(kLogError) << "Copying " << built << " into " << file.mPath << " failed\n";
        FreeCacheEntry(file.mPath, file.mEntries, inserted, file.mFreeBlocks);
        return false;
    }
    return true;
}

// ---- Lists and reports ----

void CacheCatalogue::ListKeys(Array<CacheKey>& out, const uint8* platformFlags) {
    out.Clear();
    HeapArray<const CacheTocEntry*, CacheHeap> sorted;
    for (CacheFile& file : mLocations.back().mFiles) {
        if (file.mPlatform < 0 || file.mPlatform >= kCachePlatformCount || !platformFlags[file.mPlatform]) continue;
        ParseToc(file);
        sorted.Clear();
        for (const CacheTocEntry& entry : file.mEntries) sorted.PushBack(&entry);
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const CacheTocEntry* a, const CacheTocEntry* b) { return a->mOffset < b->mOffset; });
        for (const CacheTocEntry* entry : sorted) {
            CacheKey key;
            key.mPlatform = file.mPlatform;
            key.mCacheName = file.mCacheName;
            key.mScope = entry->mScope;
            key.mName = entry->mName;
            out.PushBack(key);
        }
    }
}

void CacheCatalogue::ListCacheFilePaths(Array<String>& out, const uint8* platformFlags) {
    for (const CacheFile& file : mLocations.front().mFiles)
        if (file.mPlatform >= 0 && file.mPlatform < kCachePlatformCount && platformFlags[file.mPlatform])
            out.PushBack(file.mPath);
}

void CacheCatalogue::WriteCacheReports() {
    for (CacheLocation& location : mLocations) WriteCacheReport(location);
}

void CacheCatalogue::WriteCacheReport(CacheLocation& location) {
    HeapArray<CacheReportFile, CacheHeap> files;
    for (CacheFile& file : location.mFiles) {
        ParseToc(file);
        CacheReportFile report;
        report.mPlatformName = GetCachePlatformName(file.mPlatform);
        report.mCacheName = file.mCacheName;
        report.mEntries = &file.mEntries;
        files.PushBack(report);
    }
    ::WriteCacheReport(files.Data(), uint32(files.Size()), location.mPath, &location == &mLocations.back());
}

bool CacheCatalogue::GetLocation(String& path, uint64& offset, const CacheKey& key) {
    CacheFile* file = nullptr;
    const CacheTocEntry* entry = FindEntry(key, true, &file);
    if (!entry) return false;
    path = file->mPath;
    offset = entry->mOffset;
    return true;
}
