// Child processes, libraries, the per-user folder and small process wrappers.
#include "Base/Platform/ChildProcess.h"

#include "Base/Platform/FileSystem.h"
#include "Base/Array.h"
#include "Base/List.h"
#include "Base/Log.h"
#include "Base/Platform/Files.h"
#include "Base/Platform/Process.h"
#include "Base/Platform/Thread.h"
#include "Base/String.h"
#include "Base/Thread.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

// ---- Command lines ------------------------------------------------------------

bool SplitCommandLine(const String& commandLine, Array<String>& args) {
    args.Clear();
    const char* p = commandLine.CStr();
    const char* end = p + commandLine.Length();
    auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    while (p < end) {
        while (p < end && isSpace(*p)) ++p;
        if (p >= end) break;
        String word;
        bool quoted = false;
        while (p < end && (quoted || !isSpace(*p))) {
            if (*p == '\\') {
                // Backslashes are literal unless they stand before a quote.
                const char* run = p;
                while (p < end && *p == '\\') ++p;
                uint32 count = static_cast<uint32>(p - run);
                if (p < end && *p == '"') {
                    for (uint32 i = 0; i < count / 2; ++i) word.AppendChar('\\');
                    if (count % 2) {
                        word.AppendChar('"');
                        ++p;
                    }
                } else {
                    for (uint32 i = 0; i < count; ++i) word.AppendChar('\\');
                }
                continue;
            }
            if (*p == '"') {
                quoted = !quoted;
                ++p;
                continue;
            }
            word.AppendChar(*p++);
        }
        if (quoted) {
            args.Clear();
            return false;
        }
        args.PushBack(word);
    }
    return !args.IsEmpty();
}

// ---- Child processes ----------------------------------------------------------

namespace {

constexpr uint32 kReaderStackSize = 0x4000;  // raised to the thread minimum by Thread::Start

struct StreamReaderTask {
    int32 fd;
    ProcessReader reader;
    void* block;
};

uint32 ReadStreamThread(void* argument) {
    auto* task = static_cast<StreamReaderTask*>(argument);
    Platform::ReadChildStream(task->fd, task->reader, task->block);
    return 0;
}

}  // namespace

bool RunProcess(int32& exitCode, ProcessReader outputReader, void* outputBlock, const String& commandLine,
                ProcessReader errorReader, void* errorBlock, const String& input) {
    if (commandLine.Length() > kMaxCommandLine) {
        gLogSys.Begin(kLogError) << "RunProcess: the command line has " << commandLine.Length()
                                 << " characters, more than the " << kMaxCommandLine
                                 << " allowed; it was not run: " << commandLine.Substr(0, 120) << "...\n";
        return false;
    }
    Array<String> args;
    if (!SplitCommandLine(commandLine, args)) {
        gLogSys.Begin(kLogError) << "RunProcess: cannot read the command line \"" << commandLine << "\"\n";
        return false;
    }
    // A program given with a folder path runs in that folder.
    String workingFolder;
    const String& program = args[0];
    int32 slash = program.FindLastChar('/');
    if (slash >= 0) {
        String folder = program.Substr(0, static_cast<uint32>(slash));
        if (folder.FindLastChar('/') >= 0) workingFolder = folder;
    }
    Array<const char*> argv;
    for (const String& arg : args) argv.PushBack(arg.CStr());
    argv.PushBack(nullptr);

    Platform::ChildProcess child;
    char error[256] = {};
    if (!Platform::StartChildProcess(argv.Data(), workingFolder.IsEmpty() ? nullptr : workingFolder.CStr(), &child,
                                     error, sizeof(error))) {
        gLogSys.Begin(kLogWarning) << "RunProcess: could not start " << error << "\n";
        return false;
    }
    // One reader thread per stream, so that neither pipe fills up while the
    // input is written or the other stream is read.
    StreamReaderTask outputTask{child.outputFd, outputReader, outputBlock};
    StreamReaderTask errorTask{child.errorFd, errorReader, errorBlock};
    Thread outputThread, errorThread;
    outputThread.Start(ReadStreamThread, String("ProcessOutput"), &outputTask, kReaderStackSize,
                       Thread::kPriorityNormal, 0);
    errorThread.Start(ReadStreamThread, String("ProcessErrors"), &errorTask, kReaderStackSize, Thread::kPriorityNormal,
                      0);
    // A stream without its reader is closed, so the child is never stuck on it.
    if (!outputThread.IsRunning()) Platform::CloseChildFd(&child.outputFd);
    if (!errorThread.IsRunning()) Platform::CloseChildFd(&child.errorFd);
    Platform::WriteChildInput(&child, input.CStr(), input.Length());
    Platform::CloseChildFd(&child.inputFd);  // the child sees the end of its input
    outputThread.Join();
    errorThread.Join();
    exitCode = Platform::WaitChildProcess(&child);
    return true;
}

namespace {

// Appends a chunk up to its first NUL byte, without carriage returns.
template <class Sink>
void ForEachTextByte(const char* data, uint32 size, Sink sink) {
    for (uint32 i = 0; i < size && data[i] != 0; ++i)
        if (data[i] != '\r') sink(data[i]);
}

void CaptureReader(void* block, const char* data, uint32 size) {
    if (size == 0) return;
    String* text = static_cast<String*>(block);
    ForEachTextByte(data, size, [text](char c) { text->AppendChar(c); });
}

struct LogReaderBlock {
    String line;
    int32 kind;
    std::mutex* shared;  // one per run: lines of both streams never mix
    ProcessLineWriter writer;
};

void LogReader(void* block, const char* data, uint32 size) {
    auto* reader = static_cast<LogReaderBlock*>(block);
    if (size == 0) {
        if (!reader->line.IsEmpty()) {
            reader->line.AppendChar('\n');
            std::lock_guard<std::mutex> lock(*reader->shared);
            reader->writer(kLogInfo, reader->line.CStr());
        }
        reader->line.Clear();
        return;
    }
    ForEachTextByte(data, size, [reader](char c) {
        reader->line.AppendChar(c);
        if (c == '\n') {
            std::lock_guard<std::mutex> lock(*reader->shared);
            reader->writer(reader->kind, reader->line.CStr());
            reader->line.Clear();
        }
    });
}

}  // namespace

bool RunProcessCaptured(const String& commandLine, String& output, String& errors, int32& exitCode,
                        const String& input) {
    output.Clear();
    errors.Clear();
    return RunProcess(exitCode, CaptureReader, &output, commandLine, CaptureReader, &errors, input);
}

bool RunProcessLogged(const String& commandLine, int32& exitCode, ProcessLineWriter writer) {
    std::mutex shared;
    LogReaderBlock out{String(), kLogInfo, &shared, writer};
    LogReaderBlock err{String(), kLogError, &shared, writer};
    return RunProcess(exitCode, LogReader, &out, commandLine, LogReader, &err, String());
}

bool RunProcessLogged(const String& commandLine, int32& exitCode) {
    return RunProcessLogged(commandLine, exitCode, LogWrite);
}

// ---- Libraries -------------------------------------------------------------------

void SetDllSearchDirectory(const String& folder) { Platform::SetLibrarySearchFolder(folder.CStr()); }

void* LoadDll(const String& name) { return Platform::LoadLibrary(name.CStr()); }

namespace {

// The version numbers after ".so." in a library's file name.
bool ParseLibraryVersion(const char* path, FileVersion& version) {
    const char* name = std::strrchr(path, '/');
    name = name ? name + 1 : path;
    const char* so = std::strstr(name, ".so.");
    if (!so) return false;
    const char* p = so + 4;
    uint16 parts[4] = {0, 0, 0, 0};
    int32 count = 0;
    while (count < 4 && *p >= '0' && *p <= '9') {
        uint32 value = 0;
        while (*p >= '0' && *p <= '9') {
            value = value * 10 + static_cast<uint32>(*p - '0');
            if (value > 0xFFFF) return false;
            ++p;
        }
        parts[count++] = static_cast<uint16>(value);
        if (*p != '.') break;
        ++p;
    }
    if (count == 0) return false;
    version.mMajor = parts[0];
    version.mMinor = parts[1];
    version.mBuild = parts[2];
    version.mRevision = parts[3];
    return true;
}

bool NameMatchesLibrary(const char* fileName, const String& name) {
    // name itself, or name followed by "." and a version, ignoring case.
    uint32 n = name.Length();
    if (std::strlen(fileName) < n || strncasecmp(fileName, name.CStr(), n) != 0) return false;
    return fileName[n] == 0 || fileName[n] == '.';
}

bool ContainsBackup(const String& path) {
    String upper(path);
    upper.ToUpper();
    return std::strstr(upper.CStr(), "BACKUP") != nullptr;
}

}  // namespace

bool GetDllFileVersionIn(const String& name, const String& systemFolder, FileVersion& version) {
    if (name.IsEmpty()) return false;
    char resolved[4096];
    uint32 length = 0;
    if (void* library = Platform::LoadLibrary(name.CStr())) {
        length = Platform::GetLibraryPath(library, resolved, sizeof(resolved));
        Platform::FreeLibrary(library);
    }
    if (length == 0 || length >= sizeof(resolved)) {
        if (std::strchr(name.CStr(), '/')) return false;
        List<String> all;
        FindFilesRecursive(systemFolder, String("*"), all);
        Array<String> matches;
        for (const String& path : all) {
            int32 slash = path.FindLastChar('/');
            if (NameMatchesLibrary(path.CStr() + slash + 1, name)) matches.PushBack(path);
        }
        if (matches.IsEmpty()) return false;
        if (matches.Size() > 1) {
            for (size_t i = matches.Size(); i-- > 0;)
                if (ContainsBackup(matches[i])) matches.Erase(matches.begin() + i);
            if (matches.IsEmpty()) return false;
        }
        length = Platform::ResolvePath(matches[0].CStr(), resolved, sizeof(resolved));
        if (length == 0 || length >= sizeof(resolved)) return false;
    }
    FileVersion found;
    if (!ParseLibraryVersion(resolved, found)) return false;
    version = found;
    return true;
}

bool GetDllFileVersion(const String& name, FileVersion& version) {
    return GetDllFileVersionIn(name, String("/usr/lib"), version);
}

bool IsVersionLess(const FileVersion& a, const FileVersion& b) {
    if (a.mMajor != b.mMajor) return a.mMajor < b.mMajor;
    if (a.mMinor != b.mMinor) return a.mMinor < b.mMinor;
    if (a.mBuild != b.mBuild) return a.mBuild < b.mBuild;
    return a.mRevision < b.mRevision;
}

// ---- Per-user folder -------------------------------------------------------------

String ComputeUserDataDir() {
    char base[4096];
    uint32 length = Platform::GetUserDataBaseFolder(base, sizeof(base));
    if (length == 0 || length >= sizeof(base)) {
        gLogSys.Begin(kLogWarning) << "No per-user data folder: neither XDG_DATA_HOME nor a home folder is known\n";
        return String();
    }
    String dir(base);
    while (dir.Length() > 1 && dir[dir.Length() - 1] == '/') dir.Resize(dir.Length() - 1);
    dir += "/NVS";
    if (!IsDirectory(dir)) {
        CreateDirectoryPath(dir + "/");
        if (!IsDirectory(dir)) gLogSys.Begin(kLogWarning) << "Cannot create the per-user data folder " << dir << "\n";
    }
    return dir;
}

const String& GetUserDataDir() {
    static const String dir = ComputeUserDataDir();
    return dir;
}

// ---- Small wrappers --------------------------------------------------------------

bool SleepAlertable(uint32 milliseconds) { return Platform::SleepAlertable(milliseconds); }

bool IsKeyPressed() { return Platform::IsConsoleInputWaiting(); }

namespace {
void* gInstanceHandle = nullptr;
}

void SetInstanceHandle(void* instance) { gInstanceHandle = instance; }
void* GetInstanceHandle() { return gInstanceHandle; }

uint32 GetProcessorCount() { return Platform::GetProcessorCount(); }

bool CloseHandleAndClear(FileHandle& handle) {
    if (!handle) return false;
    bool closed = Platform::CloseFile(handle);
    handle = nullptr;
    return closed;
}
