#include "App/System/CrashReport.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "App/System/CmdLine.h"
#include "App/System/CrashHandler.h"
#include "Base/Platform/ChildProcess.h"
#include "Base/Platform/Clock.h"
#include "Base/Platform/Process.h"
#include "Base/Platform/Signals.h"
#include "Base/String.h"
#include "types/Setting.h"

namespace {

EnumSetting gCrashReportMode("Engine", "CrashReportMode", 0, kCrashReportModeNames, MINI_DUMP);

char gUserFolder[kCrashPathSize];    // without a final "/"
char gUserOverride[kCrashPathSize];  // tests
char gRootFolder[kCrashPathSize];    // ending in "/"
char gReportFolder[kCrashPathSize];  // ending in "/"
char gLogFile[kCrashPathSize];

constexpr uint32 kDxDiagTimeoutMs = 30000;
constexpr uint32 kMaxFolderSuffix = 100;
// Program files carry no suffix on this system.
constexpr const char* kExecutableSuffix = "";

void CopyText(char* out, uint32 size, const char* text) { std::snprintf(out, size, "%s", text ? text : ""); }

void StripFinalSlash(char* path) {
    size_t n = std::strlen(path);
    while (n > 1 && path[n - 1] == '/') path[--n] = 0;
}

// printf into a path buffer; false (and an empty path) when it does not fit,
// so that a cut path never names another place.
bool MakePath(char* out, uint32 size, const char* format, ...) __attribute__((format(printf, 3, 4)));
bool MakePath(char* out, uint32 size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(out, size, format, args);
    va_end(args);
    if (n < 0 || static_cast<uint32>(n) >= size) {
        if (size) out[0] = 0;
        return false;
    }
    return true;
}

// Folder + name into out; false when it does not fit.
bool JoinPath(char* out, uint32 size, const char* folder, const char* name) {
    return MakePath(out, size, "%s%s", folder, name);
}

}  // namespace

EnumSetting& GetCrashReportModeSetting() { return gCrashReportMode; }

const char* GetCrashReportModeName(int32 mode) {
    switch (mode) {
    case FULL_DUMP: return "FULL_DUMP";
    case MINI_DUMP: return "MINI_DUMP";
    default: return nullptr;
    }
}

bool ParseCrashReportMode(const char* name, int32& mode) {
    if (!name) return false;
    if (std::strcmp(name, "FULL_DUMP") == 0) mode = FULL_DUMP;
    else if (std::strcmp(name, "MINI_DUMP") == 0) mode = MINI_DUMP;
    else return false;
    return true;
}

const char* GetCrashReportFolder() { return gReportFolder; }

const char* GetCrashUserFolder() { return gUserOverride[0] ? gUserOverride : gUserFolder; }

void SetCrashUserFolderForTesting(const char* folder) {
    CopyText(gUserOverride, sizeof(gUserOverride), folder);
    StripFinalSlash(gUserOverride);
}

void SetCrashLogFile(const char* path) { CopyText(gLogFile, sizeof(gLogFile), path); }

void PrepareCrashReportFolders() {
    CopyText(gUserFolder, sizeof(gUserFolder), GetUserDataDir().CStr());
    StripFinalSlash(gUserFolder);
    CopyText(gRootFolder, sizeof(gRootFolder), GetRootDir().CStr());
}

bool CreateReportFolder() {
    const Platform::LocalTime now = Platform::GetLocalTime();
    CrashTime time{now.year, now.month, now.day, now.hour, now.minute, now.second};
    return CreateReportFolderAt(time);
}

bool CreateReportFolderAt(const CrashTime& time) {
    if (!gRootFolder[0]) PrepareCrashReportFolders();
    if (!gRootFolder[0]) return false;
    const char* user = GetCrashUserFolder();
    if (!user[0]) {
        LogCrashLine("Error", "Could not create crash root dir %s\n", "(no per-user data folder)");
        return false;
    }

    char root[kCrashPathSize];
    if (!MakePath(root, sizeof(root), "%s/Crashes", user)) {
        LogCrashLine("Error", "Could not create crash root dir %s/Crashes\n", user);
        return false;
    }
    if (!Platform::CrashPathExists(root) && Platform::CrashCreateFolder(root) < 0) {
        LogCrashLine("Error", "Could not create crash root dir %s\n", root);
        return false;
    }

    char base[kCrashPathSize];
    // Room is kept for the suffix and the final "/".
    if (!MakePath(base, sizeof(base) - 6, "%s/%04d.%02d.%02d.%02d.%02d.%02d", root, time.year, time.month, time.day,
                  time.hour, time.minute, time.second)) {
        LogCrashLine("Error", "Could not create crash report dir %s/...\n", root);
        return false;
    }
    // A second report within the same second gets a numbered folder of its
    // own instead of being lost.
    char folder[kCrashPathSize];
    CopyText(folder, sizeof(folder), base);
    for (uint32 suffix = 2;; ++suffix) {
        const int32 made = Platform::CrashCreateFolder(folder);
        if (made == 0) break;
        if (made < 0) {
            LogCrashLine("Error", "Could not create crash report dir %s\n", folder);
            return false;
        }
        if (suffix > kMaxFolderSuffix) {
            LogCrashLine("Error", "Crash report dir %s already exists!\n", base);
            return false;
        }
        MakePath(folder, sizeof(folder), "%s-%u", base, suffix);
    }
    MakePath(gReportFolder, sizeof(gReportFolder), "%s/", folder);
    return true;
}

void WriteDxDiag() {
    char tool[kCrashPathSize];
    if (!Platform::CrashFindProgram("dxdiag", tool, sizeof(tool))) {
        LogCrashLine("Info", "Diagnostic tool dxdiag is not installed; dxdiag.txt skipped\n");
        return;
    }
    char output[kCrashPathSize];
    if (!JoinPath(output, sizeof(output), gReportFolder, "dxdiag.txt")) return;
    const char* argv[] = {tool, "/t", output, nullptr};
    int32 exitCode = 0;
    switch (Platform::CrashRunProgram(argv, nullptr, kDxDiagTimeoutMs, &exitCode)) {
    case Platform::RunResult::Done: break;
    case Platform::RunResult::NotStarted: LogCrashLine("Error", "Could not write DXDiag\n"); break;
    case Platform::RunResult::TimedOut: LogCrashLine("Error", "DXDiag write timed out.\n"); break;
    case Platform::RunResult::WaitFailed: LogCrashLine("Error", "DXDiag write failed.\n"); break;
    }
}

void WriteDescriptionFile() {
    char fingerprint[33];
    FinishFingerprint(fingerprint);
    char path[kCrashPathSize];
    const int32 fd = JoinPath(path, sizeof(path), gReportFolder, "Description.txt") ? Platform::CrashCreateFile(path) : -1;
    if (fd < 0) {
        LogCrashLine("Error", "Could not open bug description file %s\n", path);
        return;
    }
    Platform::CrashWriteText(fd, "Summary: ");
    Platform::CrashWriteText(fd, GetCrashMessage());
    Platform::CrashWriteText(fd, "\nFingerprint: ");
    Platform::CrashWriteText(fd, fingerprint);
    Platform::CrashWriteText(fd, "\nLabel: ");
    Platform::CrashWriteText(fd, GetBuildDescription());
    Platform::CrashWriteText(fd, "\n\n");
    Platform::CrashWrite(fd, GetCrashReportText(), GetCrashReportLength());
    Platform::CrashCloseFile(fd);
}

void CopyConfigFiles() {
    static const char* const kFiles[] = {"NE.cfg", "Editor.cfg"};
    for (const char* name : kFiles) {
        char source[kCrashPathSize];
        char destination[kCrashPathSize];
        if (!MakePath(source, sizeof(source), "%s/%s", GetCrashUserFolder(), name)) continue;
        if (!JoinPath(destination, sizeof(destination), gReportFolder, name)) continue;
        Platform::CrashCopyFile(source, destination);  // a missing configuration is no error
    }
}

void CopyLogFile() {
    if (!gLogFile[0]) return;
    char destination[kCrashPathSize];
    if (JoinPath(destination, sizeof(destination), gReportFolder, "NE.log"))
        Platform::CrashCopyFile(gLogFile, destination);
}

void WriteMiniDump(const Platform::FaultContext* exception, const Platform::FaultContext& context) {
    // The failing thread's machine context is at hand (the signal delivered
    // it, or it was captured), so the dump is written right here.
    char path[kCrashPathSize];
    const int32 fd = JoinPath(path, sizeof(path), gReportFolder, "NE.dmp") ? Platform::CrashCreateFile(path) : -1;
    if (fd < 0) {
        LogCrashLine("Error", "Could not create minidump file %s\n", path);
        return;
    }
    const bool ok = Platform::WriteFaultDump(fd, exception, context, gCrashReportMode.Get() == FULL_DUMP);
    Platform::CrashCloseFile(fd);
    if (!ok) LogCrashLine("Error", "Could not write minidump to %s\n", path);
}

uint32 BuildReportClientCommandLine(char* out, uint32 size, const char* rootDir, const char* reportFolder,
                                    bool newClient, bool autoSubmit) {
    if (!out || size == 0) return 0;
    char folder[kCrashPathSize];
    CopyText(folder, sizeof(folder), reportFolder);
    StripFinalSlash(folder);
    int n;
    if (newClient) {
        n = std::snprintf(out, size, "%sTools/CrashReportClient%s \"%s\"", rootDir ? rootDir : "", kExecutableSuffix,
                          folder);
    } else {
        n = std::snprintf(out, size, "%sTools/JiraClient%s /DIAGNOSE:\"%s\"%s", rootDir ? rootDir : "",
                          kExecutableSuffix, folder, autoSubmit ? " /UNATTENDED" : "");
    }
    if (n < 0) return 0;
    return static_cast<uint32>(n) < size ? static_cast<uint32>(n) : size - 1;
}

void LaunchReportClient() {
    const bool newClient = IsNewReportClient();
    const bool autoSubmit = Platform::GetEnvironment("AUTO_SUBMIT_CRASHES") != nullptr;
    char program[kCrashPathSize];
    MakePath(program, sizeof(program), "%sTools/%s%s", gRootFolder, newClient ? "CrashReportClient" : "JiraClient",
             kExecutableSuffix);
    char resolved[kCrashPathSize];
    if (!Platform::CrashFindProgram(program, resolved, sizeof(resolved))) {
        LogCrashLine("Info", "Report client %s is not installed; the report stays in %s\n", program, gReportFolder);
        return;
    }
    char folder[kCrashPathSize];
    CopyText(folder, sizeof(folder), gReportFolder);
    StripFinalSlash(folder);
    char diagnose[kCrashPathSize + 16];
    MakePath(diagnose, sizeof(diagnose), "/DIAGNOSE:%s", folder);
    const char* newArgs[] = {resolved, folder, nullptr};
    const char* oldArgs[] = {resolved, diagnose, autoSubmit ? "/UNATTENDED" : nullptr, nullptr};
    char workingFolder[kCrashPathSize];
    MakePath(workingFolder, sizeof(workingFolder), "%sTools/", gRootFolder);
    if (!Platform::CrashLaunchDetached(newClient ? newArgs : oldArgs, workingFolder))
        LogCrashLine("Error", "Could not spawn uploader\n");
}
