// The directory watch over the system's folder notifications.
//
// The system watches single folders, so every folder of a content tree gets a
// watch of its own; folders created or moved in later are added as their
// notifications arrive. Notifications are read by a completion that runs on
// the starting thread inside SleepAlertable.
#include "Base/Platform/DirectoryWatch.h"

#include "Base/RunEnv.h"
#include "Base/Platform/FileSystem.h"
#include "Base/Array.h"
#include "Base/List.h"
#include "Base/Log.h"
#include "Base/Platform/Clock.h"
#include "Base/Platform/Files.h"
#include "Base/Platform/Process.h"
#include "Base/String.h"
#include "Base/Symbol.h"

#include <atomic>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

// File times of a rescan are compared with this much slack, since the file
// system stamps times from a coarser clock than the one read here.
constexpr uint64 kRescanSlack = 2ull * 10000000ull;  // 2 s in FILETIME units

struct WatchedFolder {
    String mSystemDir;  // system path with a final "/"
    String mEngineDir;  // engine path with a final "/"
    uint64 mScanTime = 0;  // FILETIME when the folder was last scanned
};

struct WatchedDir {
    size_t mFolder;      // index into the watched folders
    std::string mRelative;  // path below the folder, "" or ending in "/"
};

struct Watcher {
    std::atomic<int32> mStartCounter{0};
    std::mutex mLock;  // guards everything below
    Platform::FolderWatcher* mSystem = nullptr;
    int32 mFd = -1;
    std::vector<WatchedFolder> mFolders;
    std::unordered_map<int32, WatchedDir> mDirs;  // watch id -> folder
    std::vector<String> mPending;  // engine paths in order of arrival
    std::unordered_set<std::string> mPendingSet;
    bool mOverflowSimulated = false;
    bool mLimitWarned = false;
    uint32 mRescans = 0;
};

Watcher& GetWatcher() {
    static Watcher* watcher = new Watcher;  // lives for the whole run
    return *watcher;
}

bool HasTmpExtension(const std::string& name) {
    size_t n = name.size();
    if (n < 4) return false;
    const char* e = name.c_str() + n - 4;
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    return e[0] == '.' && lower(e[1]) == 't' && lower(e[2]) == 'm' && lower(e[3]) == 'p';
}

// Queues the engine path of a changed file once, unless it is a temporary, a
// folder or gone again. relativeName is the path below the watched folder.
void ReportFile(Watcher& w, const WatchedFolder& folder, const std::string& relativeName) {
    if (HasTmpExtension(relativeName)) return;
    String systemPath = folder.mSystemDir + relativeName.c_str();
    Platform::FileInfo info;
    if (!Platform::GetFileInfo(systemPath.CStr(), &info) || info.isDirectory) return;
    String enginePath = folder.mEngineDir + relativeName.c_str();
    if (!w.mPendingSet.insert(std::string(enginePath.CStr(), enginePath.Length())).second) return;
    w.mPending.push_back(enginePath);
}

struct ScanContext {
    Watcher* watcher;
    size_t folder;
    std::string relative;
    uint64 since;  // report files written or changed since; UINT64_MAX reports none
    std::vector<std::string>* subfolders;
};

bool ScanEntry(void* context, const Platform::DirEntry& entry) {
    auto* scan = static_cast<ScanContext*>(context);
    if (entry.isDirectory) {
        if (!entry.isSymlink) scan->subfolders->push_back(scan->relative + entry.name + "/");
        return true;
    }
    if (scan->since == ~0ull || entry.isSystem) return true;
    Watcher& w = *scan->watcher;
    const WatchedFolder& folder = w.mFolders[scan->folder];
    std::string relativeName = scan->relative + entry.name;
    String systemPath = folder.mSystemDir + relativeName.c_str();
    Platform::FileInfo info;
    if (!Platform::GetFileInfo(systemPath.CStr(), &info)) return true;
    uint64 stamp = info.writeTime > info.changeTime ? info.writeTime : info.changeTime;
    if (stamp + kRescanSlack >= scan->since) ReportFile(w, folder, relativeName);
    return true;
}

// Watches the folder tree below relative (breadth first) and reports the files
// changed since the given time.
void WatchTree(Watcher& w, size_t folderIndex, const std::string& relative, uint64 since) {
    std::vector<std::string> queue{relative};
    for (size_t i = 0; i < queue.size(); ++i) {
        String path = w.mFolders[folderIndex].mSystemDir + queue[i].c_str();
        int32 id = Platform::AddFolderWatch(w.mSystem, path.CStr());
        if (id < 0) {
            if (!w.mLimitWarned && Platform::GetLastFileError() == Platform::FileError::Other) {
                w.mLimitWarned = true;
                gLogSys.Begin(kLogWarning) << "Directory watch: cannot watch " << path
                                           << " (system limit of watched folders reached?); changes below it are "
                                              "not reported\n";
            }
            continue;
        }
        w.mDirs[id] = WatchedDir{folderIndex, queue[i]};
        ScanContext scan{&w, folderIndex, queue[i], since, &queue};
        Platform::ListFolder(path.CStr(), ScanEntry, &scan);
    }
}

void UnwatchBelow(Watcher& w, size_t folderIndex, const std::string& relative) {
    for (auto it = w.mDirs.begin(); it != w.mDirs.end();) {
        if (it->second.mFolder == folderIndex && it->second.mRelative.compare(0, relative.size(), relative) == 0) {
            Platform::RemoveFolderWatch(w.mSystem, it->first);
            it = w.mDirs.erase(it);
        } else {
            ++it;
        }
    }
}

// Notifications were lost: watch every folder again and report every file
// written or changed since the previous scan.
void Rescan(Watcher& w) {
    ++w.mRescans;
    gLogSys.Begin(kLogInfo) << "Directory watch: notifications were lost, rescanning the content folders\n";
    for (auto& entry : w.mDirs) Platform::RemoveFolderWatch(w.mSystem, entry.first);
    w.mDirs.clear();
    for (size_t i = 0; i < w.mFolders.size(); ++i) {
        uint64 now = Platform::GetSystemTimeAsFileTime();
        WatchTree(w, i, std::string(), w.mFolders[i].mScanTime);
        w.mFolders[i].mScanTime = now;
    }
}

struct EventRound {
    Watcher* watcher;
    bool overflow;  // the system lost notifications: everything read is incomplete
};

void OnFolderEvent(void* context, const Platform::FolderEvent& event) {
    auto* round = static_cast<EventRound*>(context);
    Watcher& w = *round->watcher;
    if (event.kind & Platform::kFolderEventOverflow) round->overflow = true;
    if (round->overflow) return;  // the rescan covers the rest
    auto found = w.mDirs.find(event.watchId);
    if (found == w.mDirs.end()) return;
    const WatchedDir dir = found->second;  // the map may change below
    if (event.kind & Platform::kFolderEventWatchGone) {
        if (event.name[0] == 0) {
            w.mDirs.erase(found);
            return;
        }
    }
    std::string relativeName = dir.mRelative + event.name;
    if (event.kind & Platform::kFolderEventIsDirectory) {
        if (event.kind & (Platform::kFolderEventCreated | Platform::kFolderEventMovedIn)) {
            // Files may have arrived before the new folder's watch: report them all.
            WatchTree(w, dir.mFolder, relativeName + "/", 0);
        } else if (event.kind & (Platform::kFolderEventMovedOut | Platform::kFolderEventDeleted)) {
            UnwatchBelow(w, dir.mFolder, relativeName + "/");
        }
        return;
    }
    if (event.kind & (Platform::kFolderEventCreated | Platform::kFolderEventModified | Platform::kFolderEventMovedIn))
        ReportFile(w, w.mFolders[dir.mFolder], relativeName);
}

// Runs on the starting thread during SleepAlertable.
void OnWatcherReadable(void*) {
    Watcher& w = GetWatcher();
    std::lock_guard<std::mutex> lock(w.mLock);
    if (w.mStartCounter.load() <= 0 || !w.mSystem) return;
    // A simulated overflow loses this round's notifications as the system would.
    EventRound round{&w, w.mOverflowSimulated};
    w.mOverflowSimulated = false;
    Platform::ReadFolderEvents(w.mSystem, OnFolderEvent, &round);
    if (round.overflow) Rescan(w);
}

void CloseWatch(Watcher& w) {
    if (w.mFd >= 0) Platform::RemoveAlertableSource(w.mFd);
    Platform::DestroyFolderWatcher(w.mSystem);
    w.mSystem = nullptr;
    w.mFd = -1;
    w.mFolders.clear();
    w.mDirs.clear();
    w.mPending.clear();
    w.mPendingSet.clear();
    w.mOverflowSimulated = false;
}

}  // namespace

void StartDirectoryWatchIn(const String& rootDir) {
    Watcher& w = GetWatcher();
    if (w.mStartCounter.fetch_add(1) + 1 != 1) return;  // not started, or already running
    std::lock_guard<std::mutex> lock(w.mLock);
    CloseWatch(w);
    w.mRescans = 0;
    w.mLimitWarned = false;
    w.mSystem = Platform::CreateFolderWatcher();
    if (!w.mSystem) {
        gLogSys.Begin(kLogWarning) << "Directory watch: the system refused a change notifier; changed files are not "
                                      "reported\n";
        return;
    }
    w.mFd = Platform::GetFolderWatcherFd(w.mSystem);
    String root(rootDir);
    if (root.IsEmpty() || root[root.Length() - 1] != '/') root.AppendChar('/');
    List<String> folders;
    GetContentFoldersIn(root, folders);
    for (const String& folder : folders) {
        WatchedFolder watched;
        watched.mSystemDir = folder + "/";
        watched.mEngineDir = String("/") + (folder.CStr() + root.Length()) + "/";
        watched.mScanTime = Platform::GetSystemTimeAsFileTime();
        w.mFolders.push_back(watched);
        WatchTree(w, w.mFolders.size() - 1, std::string(), ~0ull);
    }
    Platform::AddAlertableSource(w.mFd, OnWatcherReadable, nullptr);
}

void StartDirectoryWatch() { StartDirectoryWatchIn(GetRootDir()); }

void StopDirectoryWatch() {
    Watcher& w = GetWatcher();
    if (w.mStartCounter.fetch_sub(1) - 1 < 0) return;
    std::lock_guard<std::mutex> lock(w.mLock);
    CloseWatch(w);
}

bool IsDirectoryWatchRunning() {
    Watcher& w = GetWatcher();
    std::lock_guard<std::mutex> lock(w.mLock);
    return w.mStartCounter.load() > 0 && w.mSystem != nullptr;
}

bool TakeChangedFiles(Array<ScopedPath>& changed) {
    Watcher& w = GetWatcher();
    if (w.mStartCounter.load() <= 0) return false;
    std::lock_guard<std::mutex> lock(w.mLock);
    bool added = false;
    for (const String& path : w.mPending) {
        int32 slash = path.FindLastChar('/');
        uint32 cut = static_cast<uint32>(slash + 1);
        ScopedPath entry(Symbol(path.Substr(0, cut)), Symbol(path.Substr(cut, path.Length() - cut)));
        bool present = false;
        for (const ScopedPath& existing : changed)
            if (existing == entry) present = true;
        if (present) continue;
        changed.PushBack(entry);
        added = true;
    }
    w.mPending.clear();
    w.mPendingSet.clear();
    return added;
}

uint32 GetDirectoryWatchFolderCount() {
    Watcher& w = GetWatcher();
    std::lock_guard<std::mutex> lock(w.mLock);
    return static_cast<uint32>(w.mDirs.size());
}

uint32 GetDirectoryWatchRescanCount() {
    Watcher& w = GetWatcher();
    std::lock_guard<std::mutex> lock(w.mLock);
    return w.mRescans;
}

void SimulateDirectoryWatchOverflow() {
    Watcher& w = GetWatcher();
    std::lock_guard<std::mutex> lock(w.mLock);
    w.mOverflowSimulated = true;
}
