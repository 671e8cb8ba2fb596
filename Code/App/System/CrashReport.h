#pragma once
// Crash report folder: one folder per report below the per-user data folder
// ("<user data>/Crashes/<yyyy.mm.dd.hh.mm.ss>/"), holding the diagnostic tool's
// text, "Description.txt", copies of the configuration files and of the log,
// and the machine dump "NE.dmp"; then an outside report client is started on
// the folder. All texts are fixed-size buffers; no engine container is used.
#include "Base/Types.h"

class EnumSetting;

namespace Platform {
struct FaultContext;
}

constexpr uint32 kCrashPathSize = 260;

// ("Engine", "CrashReportMode"): MINI_DUMP (the default) writes the registers
// and the stack around the stack pointer; FULL_DUMP the whole stack and the
// memory the registers point at.
enum CrashReportMode : int32 {
    FULL_DUMP = 0,
    MINI_DUMP = 1,
};
constexpr const char* kCrashReportModeNames = "FULL_DUMP, MINI_DUMP";
EnumSetting& GetCrashReportModeSetting();
const char* GetCrashReportModeName(int32 mode);  // null for another value
bool ParseCrashReportMode(const char* name, int32& mode);

// The current report folder, ending in "/" ("" before the first report).
const char* GetCrashReportFolder();
// The per-user data folder reports go below, without a final "/".
const char* GetCrashUserFolder();

// Fixes the folders the report needs (root folder, per-user data folder) while
// the process is healthy. Called by InstallCrashHandler.
void PrepareCrashReportFolders();

struct CrashTime {
    int32 year, month, day, hour, minute, second;
};
// Creates the crash root and the time-stamped folder for the local time.
bool CreateReportFolder();
// The same for a given time. A folder of that name that exists already is left
// alone: the report gets the name with "-2", "-3", ... appended instead.
bool CreateReportFolderAt(const CrashTime& time);

// Runs the diagnostic tool into "dxdiag.txt" (skipped with a log line when the
// tool is not on this machine; at most 30 s).
void WriteDxDiag();
void WriteDescriptionFile();
void CopyConfigFiles();
void CopyLogFile();
// The log file copied into reports (empty: no log file is kept).
void SetCrashLogFile(const char* path);
// Writes "NE.dmp": exception information only when exception is given.
void WriteMiniDump(const Platform::FaultContext* exception, const Platform::FaultContext& context);
// Starts the report client on the folder and returns at once (skipped with a
// log line when the client is not installed).
void LaunchReportClient();

// The client's command line: root folder, then the new client with the quoted
// folder, or the old one with " /DIAGNOSE:" and the quoted folder and
// " /UNATTENDED" when autoSubmit. The folder is quoted without its final "/".
uint32 BuildReportClientCommandLine(char* out, uint32 size, const char* rootDir, const char* reportFolder,
                                    bool newClient, bool autoSubmit);

// Replaces the per-user data folder for crash reports (tests); null or empty
// goes back to GetUserDataDir.
void SetCrashUserFolderForTesting(const char* folder);
