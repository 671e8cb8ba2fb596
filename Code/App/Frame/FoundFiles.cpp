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

FoundFileRecord* FoundFileQueue::Make(const char* relative, uint32 relativeLength, const char* full,
                                      uint32 fullLength) {
    void* block =
        MemAlloc(&gHeapFramework, uint32(sizeof(FoundFileRecord) + relativeLength + fullLength + 2), true);
    if (!block) return nullptr;
    FoundFileRecord* record = static_cast<FoundFileRecord*>(block);
    record->mRelativeLength = relativeLength;
    record->mFullLength = fullLength;
    char* text = reinterpret_cast<char*>(record + 1);
    for (uint32 i = 0; i < relativeLength; ++i) text[i] = relative[i] == '\\' ? '/' : relative[i];
    text[relativeLength] = 0;
    std::memcpy(text + relativeLength + 1, full, fullLength);
    text[relativeLength + 1 + fullLength] = 0;
    return record;
}

void FoundFileQueue::Free(FoundFileRecord* record) {
    if (record) MemFree(&gHeapFramework, record);
}

void FoundFileQueue::Post(const String& relativePath, const String& fullPath) {
    Post(Make(relativePath.CStr(), relativePath.Length(), fullPath.CStr(), fullPath.Length()));
}

void FoundFileQueue::Post(FoundFileRecord* record) {
    if (!record) return;
    std::lock_guard<std::mutex> hold(mLock);
    mRecords.push_back(record);
}

void FoundFileQueue::PostAll(std::vector<FoundFileRecord*>& records) {
    if (records.empty()) return;
    {
        std::lock_guard<std::mutex> hold(mLock);
        mRecords.insert(mRecords.end(), records.begin(), records.end());
    }
    records.clear();
}

FoundFileRecord* FoundFileQueue::Pop() {
    std::lock_guard<std::mutex> hold(mLock);
    if (mRecords.empty()) return nullptr;
    FoundFileRecord* record = mRecords.front();
    mRecords.pop_front();
    return record;
}

uint32 FoundFileQueue::PopSome(FoundFileRecord** out, uint32 capacity) {
    std::lock_guard<std::mutex> hold(mLock);
    uint32 n = 0;
    while (n < capacity && !mRecords.empty()) {
        out[n++] = mRecords.front();
        mRecords.pop_front();
    }
    return n;
}

void FoundFileQueue::Clear() {
    std::deque<FoundFileRecord*> records;
    {
        std::lock_guard<std::mutex> hold(mLock);
        records.swap(mRecords);
    }
    for (FoundFileRecord* record : records) Free(record);
}

uint32 FoundFileQueue::GetCount() const {
    std::lock_guard<std::mutex> hold(mLock);
    return uint32(mRecords.size());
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
    FoundFileRecord* record = FoundFileQueue::Make(fullPath + offset, length - offset, fullPath, length);
    if (!record) return false;
    mBatch.push_back(record);
    if (mBatch.size() >= kPostBatch) Flush();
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
