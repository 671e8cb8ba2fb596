#include "App/Frame/FoundFiles.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "App/Frame/WindowsSearchStandIn.h"
#include "Base/Memory.h"
#include "Base/Platform/FileSystem.h"
#include "Base/RunEnv.h"
#include "resources/ResourceMgr.h"
#include "world/WorldHeaps.h"

// ---- the queue -------------------------------------------------------------------------------

void FoundFileQueue::Post(const String& relativePath, const String& fullPath) {
    void* block = MemAlloc(&gHeapFramework, sizeof(FoundFileRecord), true);
    if (!block) return;
    FoundFileRecord* record = new (block) FoundFileRecord{relativePath, fullPath};
    std::lock_guard<std::mutex> hold(mLock);
    mRecords.push_back(record);
}

FoundFileRecord* FoundFileQueue::Pop() {
    std::lock_guard<std::mutex> hold(mLock);
    if (mRecords.empty()) return nullptr;
    FoundFileRecord* record = mRecords.front();
    mRecords.pop_front();
    return record;
}

void FoundFileQueue::Free(FoundFileRecord* record) {
    if (!record) return;
    record->~FoundFileRecord();
    MemFree(&gHeapFramework, record);
}

void FoundFileQueue::Clear() {
    for (;;) {
        FoundFileRecord* record = Pop();
        if (!record) break;
        Free(record);
    }
    std::lock_guard<std::mutex> hold(mLock);
    std::deque<FoundFileRecord*>().swap(mRecords);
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

bool MakeFoundFileRelativePath(const String& root, const String& fullPath, String& out) {
    const uint32 rootLength = root.Length();
    if (rootLength == 0 || fullPath.Length() <= rootLength) return false;
    if (std::strncmp(fullPath.CStr(), root.CStr(), rootLength) != 0) return false;
    const char* rest = fullPath.CStr() + rootLength - 1;  // keeps the root's final separator
    if (*rest != '/' && *rest != '\\') return false;
    // No climbing out of the root through "..".
    for (const char* p = rest; *p; ++p) {
        if ((*p == '/' || *p == '\\') && p[1] == '.' && p[2] == '.' && (p[3] == '/' || p[3] == '\\' || p[3] == 0))
            return false;
    }
    out = String(rest);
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

bool FoundFilePoster::Post(const String& fullPath) {
    String relative;
    if (!MakeFoundFileRelativePath(mRoot, fullPath, relative)) return false;
    if (mRemember && !mSeen.insert(std::string(fullPath.CStr(), fullPath.Length())).second) return false;
    mQueue.Post(relative, fullPath);
    ++mPosted;
    return true;
}

void CrawlFolders(FoundFilePoster& poster, std::deque<String>& folders) {
    std::vector<String> deferred;
    std::vector<std::string> names;
    while (!folders.empty()) {
        if (GetExitCode() != 0) return;
        const String folder = folders.back();
        folders.pop_back();
        DIR* dir = opendir(folder.CStr());
        if (!dir) continue;  // unreadable folders are skipped
        names.clear();
        while (dirent* entry = readdir(dir)) {
            if (entry->d_name[0] == '.') continue;  // hidden, and "." and ".."
            names.emplace_back(entry->d_name);
        }
        closedir(dir);
        std::sort(names.begin(), names.end());
        bool firstSourcePending = true;
        String base(folder);
        base += '/';
        for (const std::string& name : names) {
            String full(base);
            full.Append(name.data(), uint32(name.size()));
            struct stat info;
            if (lstat(full.CStr(), &info) != 0) continue;
            if (S_ISDIR(info.st_mode)) {
                folders.push_front(full);
                continue;
            }
            if (!S_ISREG(info.st_mode)) continue;  // links, devices, sockets...
            switch (ClassifyCrawlFile(full.CStr())) {
                case CrawlFileKind::kSkipped: break;
                case CrawlFileKind::kPackage: poster.Post(full); break;
                case CrawlFileKind::kSource:
                    if (firstSourcePending) {
                        poster.Post(full);
                        firstSourcePending = false;
                    } else {
                        deferred.push_back(full);
                    }
                    break;
                case CrawlFileKind::kOther: deferred.push_back(full); break;
            }
            if (GetExitCode() != 0) return;
        }
    }
    for (const String& full : deferred) {
        if (GetExitCode() != 0) return;
        poster.Post(full);
    }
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
        WindowsSearchQuery query;
        FindAllResources(*queue, root, folders, query);
    }
    ResourceMgr::Get().SetSearchFinished(true);
    return 0;
}
