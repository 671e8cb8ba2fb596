// File-system services over the operating-system layer.
#include "Base/Platform/FileSystem.h"

#include "Base/RunEnv.h"
#include "Base/Platform/ChildProcess.h"
#include "Base/Array.h"
#include "Base/Log.h"
#include "Base/Platform/Clock.h"
#include "Base/Platform/Files.h"
#include "Base/Platform/Process.h"
#include "Base/String.h"
#include "Base/TextUtil.h"

#include <cstring>

namespace {

bool EqualsIgnoringCase(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b)
        if (LowerAscii(*a) != LowerAscii(*b)) return false;
    return *a == *b;
}

// The name-ending text a pattern selects; empty selects everything.
String PatternSuffix(const String& pattern) {
    if (pattern == "*" || pattern == "*.*") return String();
    const char* text = pattern.CStr();
    const char* star = std::strchr(text, '*');
    return String(star ? star + 1 : text);
}

bool EndsWithIgnoringCase(const char* name, const String& suffix) {
    size_t n = std::strlen(name);
    if (n < suffix.Length()) return false;
    return EqualsIgnoringCase(name + n - suffix.Length(), suffix.CStr());
}

String WithFinalSlash(const String& folder) {
    String base(folder);
    if (base.IsEmpty() || base[base.Length() - 1] != '/') base.AppendChar('/');
    return base;
}

}  // namespace

// ---- Paths ----------------------------------------------------------------

bool IsContainedPath(const char* path) {
    int32 depth = 0;
    const char* p = path;
    while (*p) {
        while (*p == '/' || *p == '\\') ++p;
        const char* start = p;
        while (*p && *p != '/' && *p != '\\') ++p;
        size_t n = static_cast<size_t>(p - start);
        if (n == 0) break;
        if (n == 2 && start[0] == '.' && start[1] == '.') {
            if (--depth < 0) return false;
        } else if (!(n == 1 && start[0] == '.')) {
            ++depth;
        }
    }
    return true;
}

String MakeSystemPath(const String& enginePath, const String& folder) {
    String out;
    if (!IsContainedPath(folder.CStr()) || !IsContainedPath(enginePath.CStr())) {
        gLogSys.Begin(kLogWarning) << "Refusing path that leaves the root folder: " << folder << enginePath << "\n";
        return out;
    }
    BuildSystemPath(out, enginePath, folder);
    return out;
}

String MakeSystemPath(const String& enginePath) { return MakeSystemPath(enginePath, String()); }

String MakeEnginePath(const String& systemPath) {
    String out;
    BuildEnginePath(out, systemPath);
    if (!out.IsEmpty() && !IsContainedPath(out.CStr())) {
        gLogSys.Begin(kLogWarning) << "Refusing path that leaves the root folder: " << systemPath << "\n";
        out.Clear();
    }
    return out;
}

// ---- Queries ----------------------------------------------------------------

bool Exists(const String& path) {
    if (path.IsEmpty()) return false;
    String tested(path);
    if (tested.Length() > 1 && tested[tested.Length() - 1] == '/') tested.Resize(tested.Length() - 1);
    Platform::FileInfo info;
    // The file system compares names byte for byte, so a name that differs in
    // letter case from the one on disk is not found.
    return Platform::GetFileInfo(tested.CStr(), &info);
}

bool IsDirectory(const String& path) {
    Platform::FileInfo info;
    return Platform::GetFileInfo(path.CStr(), &info) && info.isDirectory;
}

bool IsReadOnly(const String& path) {
    Platform::FileInfo info;
    return Platform::GetFileInfo(path.CStr(), &info) && info.isReadOnly;
}

uint64 GetFileSizeByName(const String& path) {
    Platform::FileInfo info;
    if (!Platform::GetFileInfo(path.CStr(), &info) || info.isDirectory) return 0;
    return info.size;
}

uint64 GetFileWriteTime(const String& path) {
    Platform::FileInfo info;
    if (!Platform::GetFileInfo(path.CStr(), &info) || info.isDirectory) return 0;
    return info.writeTime;
}

bool WaitForFileAccess(const String& path, uint32 timeoutMs, bool allowWriters) {
    Platform::FileInfo info;
    if (!Platform::GetFileInfo(path.CStr(), &info) || info.isDirectory || info.isReadOnly) return true;
    uint32 delay = 100;
    uint64 waited = 0;
    // The file is always tried once, so a time-out of 0 asks "accessible now?".
    for (;;) {
        // Writers of this program never share their files, so both sharing
        // modes ask the same of them.
        (void)allowWriters;
        Platform::FileError error = Platform::ProbeReadAccess(path.CStr());
        if (error == Platform::FileError::None || error == Platform::FileError::NotFound) return true;
        if (error != Platform::FileError::SharingViolation) return false;
        if (timeoutMs != kWaitForever && waited >= timeoutMs) return false;
        Platform::SleepMs(delay);
        waited += delay;
        delay = delay * 2 > 3000 ? 3000 : delay * 2;
    }
}

bool IsExcludedContentFolder(const char* name) {
    static const char* const kExcluded[] = {"Benchmarks", "Build", "Code", "Cache",  "Captures", "Drivers",
                                            "PS3J",       "PS3_Install", "Tools", "Temp", "Web"};
    for (const char* excluded : kExcluded)
        if (EqualsIgnoringCase(name, excluded) || std::strstr(name, excluded)) return true;
    return false;
}

namespace {
struct ContentListing {
    const String* root;
    List<String>* folders;
};
bool CollectContentFolder(void* context, const Platform::DirEntry& entry) {
    auto* listing = static_cast<ContentListing*>(context);
    if (!entry.isDirectory || entry.name[0] == '.' || IsExcludedContentFolder(entry.name)) return true;
    listing->folders->PushBack(*listing->root + entry.name);
    return true;
}
}  // namespace

void GetContentFoldersIn(const String& rootDir, List<String>& folders) {
    folders.Clear();
    String root = WithFinalSlash(rootDir);
    ContentListing listing{&root, &folders};
    Platform::ListFolder(root.CStr(), CollectContentFolder, &listing);
}

void GetContentFolders(List<String>& folders) { GetContentFoldersIn(GetRootDir(), folders); }

// ---- Changes ----------------------------------------------------------------

bool CreateSingleDirectory(const String& path) { return !path.IsEmpty() && Platform::CreateFolder(path.CStr()); }

void CreateDirectoryPath(const String& path) {
    if (path.IsEmpty()) return;
    String copy(path);
    if (Exists(copy)) return;
    int32 slash = copy.FindLastChar('/');
    if (slash < 0) return;
    copy.Resize(static_cast<uint32>(slash));
    // Walk up to the first folder that exists, remembering the missing names.
    Array<String> missing;  // deepest first
    while (!Exists(copy)) {
        slash = copy.FindLastChar('/');
        if (slash < 0) break;
        missing.PushBack(copy.Substr(static_cast<uint32>(slash) + 1, copy.Length() - static_cast<uint32>(slash) - 1));
        copy.Resize(static_cast<uint32>(slash));
    }
    for (size_t i = missing.Size(); i-- > 0;) {
        if (missing[i].IsEmpty()) continue;  // doubled separators
        copy.AppendChar('/');
        copy.Append(missing[i]);
        if (!Platform::CreateFolder(copy.CStr()) && Platform::GetLastFileError() != Platform::FileError::AlreadyExists)
            return;
    }
}

bool MakeWritable(const String& path) {
    Platform::FileInfo info;
    if (!Platform::GetFileInfo(path.CStr(), &info)) return false;
    if (!info.isReadOnly) return true;
    return Platform::SetReadOnly(path.CStr(), false);
}

bool CopyFileForced(const String& source, const String& destination) {
    if (Platform::CopyFile(source.CStr(), destination.CStr(), true)) return MakeWritable(destination);
    if (Platform::GetLastFileError() != Platform::FileError::AccessDenied) return false;
    if (!MakeWritable(destination)) return false;
    if (!Platform::CopyFile(source.CStr(), destination.CStr(), true)) return false;
    return MakeWritable(destination);
}

bool RenameFile(const String& source, const String& destination) {
    return Platform::MoveFile(source.CStr(), destination.CStr());
}

bool DeleteFileForced(const String& path) {
    if (Platform::DeleteFile(path.CStr())) return true;
    if (Platform::GetLastFileError() != Platform::FileError::AccessDenied) return false;
    Platform::FileInfo info;
    if (!Platform::GetFileInfo(path.CStr(), &info)) return false;
    if (info.isReadOnly && !Platform::SetReadOnly(path.CStr(), false)) return false;
    return Platform::DeleteFile(path.CStr());
}

bool DeleteDirectoryTree(const String& path) {
    String target(path);
    if (target.Length() > 1 && target[target.Length() - 1] == '/') target.Resize(target.Length() - 1);
    // Never the whole file system, whatever a caller computed.
    if (target.IsEmpty() || target == "/") {
        gLogSys.Begin(kLogError) << "Refusing to delete the folder tree \"" << path << "\"\n";
        return false;
    }
    return Platform::DeleteTree(target.CStr());
}

// ---- Listing ------------------------------------------------------------------

bool MatchesFilePattern(const char* name, const String& pattern) {
    String suffix = PatternSuffix(pattern);
    return suffix.IsEmpty() || EndsWithIgnoringCase(name, suffix);
}

namespace {
struct FindState {
    const String* base;  // the folder with its final "/"
    const String* suffix;
    List<String>* files;
    List<String>* queue;  // recursive listing: folders still to search
    bool includeFolders;
};

bool CollectEntry(void* context, const Platform::DirEntry& entry) {
    auto* state = static_cast<FindState*>(context);
    if (entry.isHidden || entry.isSystem) return true;
    if (entry.isDirectory) {
        if (state->queue) {
            if (!entry.isSymlink) state->queue->PushBack(*state->base + entry.name + "/");
            return true;
        }
        if (!state->includeFolders) return true;
    }
    if (!state->suffix->IsEmpty() && !EndsWithIgnoringCase(entry.name, *state->suffix)) return true;
    state->files->PushBack(*state->base + entry.name);
    return true;
}
}  // namespace

void FindFiles(const String& folder, const String& pattern, List<String>& files, bool includeFolders) {
    files.Clear();
    String base = WithFinalSlash(folder);
    String suffix = PatternSuffix(pattern);
    FindState state{&base, &suffix, &files, nullptr, includeFolders};
    Platform::ListFolder(base.CStr(), CollectEntry, &state);
}

void FindFilesRecursive(const String& folder, const String& pattern, List<String>& files) {
    files.Clear();
    String suffix = PatternSuffix(pattern);
    List<String> queue;
    queue.PushBack(WithFinalSlash(folder));
    while (!queue.IsEmpty()) {
        String base(queue.Front());
        queue.PopFront();
        FindState state{&base, &suffix, &files, &queue, false};
        Platform::ListFolder(base.CStr(), CollectEntry, &state);
    }
}

// ---- File handles ---------------------------------------------------------------

FileHandle OpenFile(const String& path, int32 mode) { return Platform::OpenFile(path.CStr(), mode); }

bool SeekFile(FileHandle file, int64 offset, int32 origin) {
    if (!file) return false;
    switch (origin) {
        case 0: return Platform::SeekFileTo(file, offset);
        case 1: return Platform::SeekFileFromEnd(file, offset);
        case 2: return offset == 0 || Platform::SeekFileBy(file, offset);
        default: return Platform::SeekFileTo(file, 0);
    }
}

int64 TellFile(FileHandle file) { return file ? Platform::TellFile(file) : -1; }

uint64 GetFileSizeByHandle(FileHandle file) {
    if (!file) return 0;
    int64 size = Platform::GetOpenFileSize(file);
    return size < 0 ? 0 : static_cast<uint64>(size);
}

namespace {
constexpr uint64 kMaxTransfer = 0xFFFFFFFFull;  // one transfer moves less than 4 GiB
}

bool ReadFileExact(FileHandle file, void* buffer, uint64 count) {
    if (count == 0) return true;
    if (!file || count > kMaxTransfer) return false;
    return Platform::ReadFile(file, buffer, count) == count;
}

bool WriteFileExact(FileHandle file, const void* buffer, uint64 count) {
    if (count == 0) return true;
    if (!file || count > kMaxTransfer) return false;
    return Platform::WriteFile(file, buffer, count) == count;
}

// ---- Launching ------------------------------------------------------------------

bool LaunchExecutable(const String& commandLine) {
    Array<String> args;
    if (!SplitCommandLine(commandLine, args)) {
        gLogSys.Begin(kLogError) << "LaunchExecutable: cannot read the command line \"" << commandLine << "\"\n";
        return false;
    }
    Array<const char*> argv;
    for (const String& arg : args) argv.PushBack(arg.CStr());
    argv.PushBack(nullptr);
    char error[256] = {};
    if (!Platform::LaunchDetached(argv.Data(), error, sizeof(error))) {
        gLogSys.Begin(kLogError) << "LaunchExecutable: could not start \"" << commandLine << "\": " << error << "\n";
        return false;
    }
    SetExitCode(1);  // the new program takes over: end this one normally
    return true;
}
