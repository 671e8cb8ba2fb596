#include "App/Frame/FoundFiles.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "Base/Memory.h"
#include "Base/Platform/FileSystem.h"
#include "Base/RunEnv.h"
#include "resources/ResourceMgr.h"
#include "resources/WindowsSearch.h"
#include "world/WorldHeaps.h"

namespace {

// The search index's query as FindAllResources asks it.
class IndexQuery {
public:
    void SetRoot(const String& root) { mSearch.SetRoot(root); }
    void AddScope(const String& folder) { mSearch.AddScope(folder); }
    bool Open() { return mSearch.Init(); }
    bool Next(String& path) { return mSearch.NextResult(path); }
    bool Succeeded() const { return mSearch.IsReady(); }
    const String& StatusText() const { return mSearch.GetMessages(); }

private:
    WindowsSearch mSearch;
};

// Records held by a poster before they go to the queue in one lock.
constexpr size_t kPostBatch = 64;

}  // namespace

// ---- the queue -------------------------------------------------------------------------------

struct FoundFilePage {
    FoundFilePage* mNext;
    size_t mCapacity;  // bytes for records behind the header
    size_t mUsed;      // bytes written
    uint32 mCount;     // records written
    uint32 mPad;
    char* Records() { return reinterpret_cast<char*>(this + 1); }
};
static_assert(sizeof(FoundFilePage) % 8 == 0, "records behind the header stay 8-aligned");

namespace {

// Most pages hold a few hundred records; a longer record gets a page of its own size.
constexpr size_t kPageBytes = 32 * 1024;

FoundFilePage* NewPage(size_t atLeast) {
    const size_t capacity = atLeast > kPageBytes ? atLeast : kPageBytes;
    void* block = MemAlloc(&gHeapFramework, sizeof(FoundFilePage) + capacity, true);
    if (!block) return nullptr;
    FoundFilePage* page = static_cast<FoundFilePage*>(block);
    page->mNext = nullptr;
    page->mCapacity = capacity;
    page->mUsed = 0;
    page->mCount = 0;
    page->mPad = 0;
    return page;
}

void FreePages(FoundFilePage* page) {
    while (page) {
        FoundFilePage* next = page->mNext;
        MemFree(&gHeapFramework, page);
        page = next;
    }
}

}  // namespace

size_t FoundFileRecordSize(uint32 relativeLength, uint32 fullLength) {
    const size_t bytes = sizeof(FoundFileRecord) + size_t(relativeLength) + size_t(fullLength) + 2;
    return (bytes + 7) & ~size_t(7);
}

void WriteFoundFileRecord(void* out, const char* relative, uint32 relativeLength, const char* full,
                          uint32 fullLength) {
    FoundFileRecord* record = static_cast<FoundFileRecord*>(out);
    record->mRelativeLength = relativeLength;
    record->mFullLength = fullLength;
    char* text = reinterpret_cast<char*>(record + 1);
    for (uint32 i = 0; i < relativeLength; ++i) text[i] = relative[i] == '\\' ? '/' : relative[i];
    text[relativeLength] = 0;
    if (fullLength) std::memcpy(text + relativeLength + 1, full, fullLength);
    text[relativeLength + 1 + fullLength] = 0;
}

void* FoundFileQueue::ReserveLocked(size_t bytes) {
    if (!mTail || mTail->mCapacity - mTail->mUsed < bytes) {
        FoundFilePage* page = NewPage(bytes);
        if (!page) return nullptr;
        if (mTail)
            mTail->mNext = page;
        else
            mHead = page;
        mTail = page;
    }
    void* at = mTail->Records() + mTail->mUsed;
    mTail->mUsed += bytes;
    ++mTail->mCount;
    ++mQueued;
    return at;
}

void FoundFileQueue::Post(const String& relativePath, const String& fullPath) {
    Post(relativePath.CStr(), relativePath.Length(), fullPath.CStr(), fullPath.Length());
}

void FoundFileQueue::Post(const char* relative, uint32 relativeLength, const char* full, uint32 fullLength) {
    std::lock_guard<std::mutex> hold(mLock);
    if (void* at = ReserveLocked(FoundFileRecordSize(relativeLength, fullLength)))
        WriteFoundFileRecord(at, relative, relativeLength, full, fullLength);
}

void FoundFileQueue::PostAll(const char* bytes, size_t size) {
    if (size == 0) return;
    std::lock_guard<std::mutex> hold(mLock);
    for (size_t offset = 0; offset < size;) {
        const FoundFileRecord& record = *reinterpret_cast<const FoundFileRecord*>(bytes + offset);
        const size_t length = FoundFileRecordSize(record.mRelativeLength, record.mFullLength);
        if (void* at = ReserveLocked(length)) std::memcpy(at, &record, length);
        offset += length;
    }
}

const FoundFileRecord* FoundFileQueue::Pop() {
    if (mReadLeft == 0) {
        // The page read is given back; the oldest posted page is taken out.
        FreePages(mReading);
        mReading = nullptr;
        mReadOffset = 0;
        {
            std::lock_guard<std::mutex> hold(mLock);
            if (!mHead) return nullptr;
            mReading = mHead;
            mHead = mHead->mNext;
            if (!mHead) mTail = nullptr;  // the writer starts a new page
            mQueued -= mReading->mCount;
        }
        mReading->mNext = nullptr;
        mReadLeft = mReading->mCount;
        if (mReadLeft == 0) return nullptr;
    }
    const FoundFileRecord* record = reinterpret_cast<const FoundFileRecord*>(mReading->Records() + mReadOffset);
    mReadOffset += FoundFileRecordSize(record->mRelativeLength, record->mFullLength);
    --mReadLeft;
    return record;
}

void FoundFileQueue::Clear() {
    FoundFilePage* pages = nullptr;
    {
        std::lock_guard<std::mutex> hold(mLock);
        pages = mHead;
        mHead = mTail = nullptr;
        mQueued = 0;
    }
    FreePages(pages);
    FreePages(mReading);
    mReading = nullptr;
    mReadOffset = 0;
    mReadLeft = 0;
}

uint32 FoundFileQueue::GetCount() const {
    std::lock_guard<std::mutex> hold(mLock);
    return mQueued + mReadLeft;
}

// ---- name rules ------------------------------------------------------------------------------

const char* CrawlExtension(const char* fullPath) {
    if (!fullPath) return "";
    const char* name = fullPath;
    for (const char* p = fullPath; *p; ++p)
        if (*p == '/' || *p == '\\') name = p + 1;
    const char* dot = std::strrchr(name, '.');
    return dot ? dot : name + std::strlen(name);
}

CrawlFileKind ClassifyCrawlFile(const char* fullPath) {
    if (!fullPath) return CrawlFileKind::kSkipped;
    const size_t length = std::strlen(fullPath);
    // "_cube" + 1..9 + ".png" at the end of the path.
    if (length >= 10) {
        const char* tail = fullPath + length - 10;
        if (std::strncmp(tail, "_cube", 5) == 0 && tail[5] >= '1' && tail[5] <= '9' &&
            std::strcmp(tail + 6, ".png") == 0)
            return CrawlFileKind::kSkipped;
    }
    const char* ext = CrawlExtension(fullPath);
    if (std::strcmp(ext, ".npkg") == 0) return CrawlFileKind::kPackage;
    static const char* const kSources[] = {".png", ".fbx", ".x", ".wav", ".lua"};
    for (const char* source : kSources)
        if (std::strcmp(ext, source) == 0) return CrawlFileKind::kSource;
    return CrawlFileKind::kOther;
}

bool FindFoundFileRelativePart(const String& root, const char* fullPath, uint32 fullLength, uint32& offset) {
    const uint32 rootLength = root.Length();
    if (rootLength == 0 || fullLength <= rootLength) return false;
    if (std::memcmp(fullPath, root.CStr(), rootLength) != 0) return false;
    const char* rest = fullPath + rootLength - 1;  // keeps the root's final separator
    if (*rest != '/' && *rest != '\\') return false;
    // No climbing out of the root through "..".
    const char* end = fullPath + fullLength;
    for (const char* p = rest; p + 2 < end; ++p) {
        if ((*p == '/' || *p == '\\') && p[1] == '.' && p[2] == '.' &&
            (p + 3 == end || p[3] == '/' || p[3] == '\\'))
            return false;
    }
    offset = rootLength - 1;
    return true;
}

bool MakeFoundFileRelativePath(const String& root, const String& fullPath, String& out) {
    uint32 offset = 0;
    const uint32 length = uint32(std::strlen(fullPath.CStr()));
    if (!FindFoundFileRelativePart(root, fullPath.CStr(), length, offset)) return false;
    out = String(fullPath.CStr() + offset, length - offset);
    out.MakeOwned();
    for (uint32 i = 0; i < out.Length(); ++i)
        if (out.mData[i] == '\\') out.mData[i] = '/';
    return true;
}

String MakeSearchStatusText(const String& queryStatus, bool searchSucceeded) {
    String text("Windows Search: ");
    text += queryStatus;
    if (!searchSucceeded) text += "Using directory crawl to find files\n";
    return text;
}

// ---- posting and the crawl -------------------------------------------------------------------

bool FoundFilePoster::Post(const char* fullPath, uint32 length) {
    uint32 offset = 0;
    if (!fullPath || !FindFoundFileRelativePart(mRoot, fullPath, length, offset)) return false;
    if (mRemember && !mSeen.insert(std::string(fullPath, length)).second) return false;
    // Records are laid out 8-aligned from the buffer's start (its data is
    // at least 8-aligned).
    const size_t at = mBatch.size();
    mBatch.resize(at + FoundFileRecordSize(length - offset, length));
    WriteFoundFileRecord(mBatch.data() + at, fullPath + offset, length - offset, fullPath, length);
    if (++mBatchCount >= kPostBatch) Flush();
    ++mPosted;
    return true;
}

void CrawlFolders(FoundFilePoster& poster, std::deque<String>& folders) {
    struct Entry {
        std::string name;
        unsigned char type;
    };
    std::vector<std::string> deferred;
    std::vector<Entry> entries;
    std::string path;
    while (!folders.empty()) {
        if (GetExitCode() != 0) break;
        const String folder = folders.back();
        folders.pop_back();
        DIR* dir = opendir(folder.CStr());
        if (!dir) continue;  // unreadable folders are skipped
        entries.clear();
        while (dirent* entry = readdir(dir)) {
            if (entry->d_name[0] == '.') continue;  // hidden, and "." and ".."
            entries.push_back(Entry{entry->d_name, entry->d_type});
        }
        closedir(dir);
        std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
        bool firstSourcePending = true;
        path.assign(folder.CStr(), folder.Length());
        path += '/';
        const size_t base = path.size();
        for (const Entry& entry : entries) {
            path.resize(base);
            path += entry.name;
            unsigned char type = entry.type;
            if (type == DT_UNKNOWN) {  // the file system does not say: ask without following links
                struct stat info;
                if (lstat(path.c_str(), &info) != 0) continue;
                type = S_ISDIR(info.st_mode) ? DT_DIR : S_ISREG(info.st_mode) ? DT_REG : DT_LNK;
            }
            if (type == DT_DIR) {
                folders.push_front(String(path.c_str(), uint32(path.size())));
                continue;
            }
            if (type != DT_REG) continue;  // links, devices, sockets...
            switch (ClassifyCrawlFile(path.c_str())) {
                case CrawlFileKind::kSkipped: break;
                case CrawlFileKind::kPackage: poster.Post(path.c_str(), uint32(path.size())); break;
                case CrawlFileKind::kSource:
                    if (firstSourcePending) {
                        poster.Post(path.c_str(), uint32(path.size()));
                        firstSourcePending = false;
                    } else {
                        deferred.push_back(path);
                    }
                    break;
                case CrawlFileKind::kOther: deferred.push_back(path); break;
            }
            if (GetExitCode() != 0) break;
        }
        poster.Flush();  // the folder's early files go out now
    }
    for (const std::string& full : deferred) {
        if (GetExitCode() != 0) break;
        poster.Post(full.c_str(), uint32(full.size()));
    }
    poster.Flush();
}

// ---- the job ---------------------------------------------------------------------------------

int32 FindAllResourcesKernel(uint32, void* const*, uint32*, uint32, const void* const*, const uint32*,
                             uint32 paramCount, const uint64* params) {
    if (paramCount < 1 || !params) return 0;
    FoundFileQueue* queue = reinterpret_cast<FoundFileQueue*>(uintptr_t(params[0]));
    if (!queue || GetExitCode() != 0) return 0;
    List<String> listed;
    GetContentFolders(listed);
    std::deque<String> folders;
    for (const String& folder : listed) folders.push_back(folder);
    if (!folders.empty()) {
        String root = GetRootDir();
        if (root.IsEmpty() || root.CStr()[root.Length() - 1] != '/') root += '/';
        IndexQuery query;
        FindAllResources(*queue, root, folders, query);
    }
    ResourceMgr::Get().SetSearchFinished(true);
    return 0;
}
