#pragma once
// Crash handler: turns a fault (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT,
// SIGTRAP) or a failed assertion into a crash report: a message, a symbolised
// call stack, the last errors, the process's resource counters and a
// fingerprint. CrashReport.h stores the report in a folder of its own.
//
// Everything here runs on the thread that failed, with the rest of the
// process possibly broken: it works on fixed buffers and the platform layer's
// crash-time services, not on the engine's containers or heap.
#include "Base/Assert.h"
#include "Base/Types.h"

template <class T>
class TypedSetting;
using BoolSetting = TypedSetting<bool>;

namespace Platform {
struct FaultContext;
}

// Sizes of the fixed texts.
constexpr uint32 kCrashMessageSize = 256;
constexpr uint32 kCrashErrorTextSize = 128;
constexpr uint32 kCrashCountersSize = 128;
constexpr uint32 kCrashSymbolPathSize = 1024;
constexpr uint32 kCrashReportBufferSize = 0x80000;  // 512 KB per report
constexpr uint32 kCrashFallbackBufferSize = 1024;
constexpr uint32 kCrashMaxFrames = 64;

// ("Engine", "EnableCrashHandler"), true by default.
BoolSetting& GetEnableCrashHandlerSetting();

// Installs the fault handler (keeping the previous one) and CrashAssertEntry
// as the assertion handler; also loads the stack walker and fixes the folders
// the report needs, so that nothing has to be looked up after a fault.
void InstallCrashHandler();
// Puts the previous fault handler and the default assertion handler back.
void UninstallCrashHandler();

// The fault handler's callback: writes the report and ends the process, or
// passes the fault on (crash handler disabled), or lets a breakpoint in a unit
// test continue.
int32 CrashExceptionFilter(const Platform::FaultContext& context);

// The text of an exception code; codes the table lacks give "Exception 0x%08X"
// (in a buffer of the calling thread).
const char* GetExceptionName(uint32 code);

// The assertion handlers.
bool CrashAssertEntry(const AssertRecord& record);
bool BreakAssertHandler(const AssertRecord& record);  // always true
// The assertion report; true when the process is to stop.
bool ReportAssertion(AssertRecord& record);
// A run-time library's report of an invalid argument: nothing without a
// function and a file; otherwise a fatal assertion record (no register
// values) goes to the current assertion handler, and the program stops in the
// debugger when the handler answers true.
void InvalidParameterHandler(const char* expression, const char* function, const char* file, uint32 line);

// Writes the report: call stack, errors, counters, the access violation's
// address, the fingerprint, reproduction steps and build label, then the report
// folder. exception is the fault (null for an assertion); context is the
// machine state to walk. With terminate the process ends with exit code 1.
void WriteCrashReport(const char* message, const Platform::FaultContext* exception,
                      const Platform::FaultContext& context, bool exceptionFlag, bool terminate);

// Loads the stack walker (the counterpart of the debugging-help library).
bool LoadDebugHelp();
// Fills the symbol path: entries separated by ";" without a final ";".
void BuildSymbolPath();
const char* GetSymbolPath();
// Builds the symbol path and prepares the symbols of every loaded module for
// the reports to come (InstallCrashHandler does; false when it cannot).
bool StartCrashSymbols();
// Appends the call stack of context to the report. A fault's stack uses the
// symbols prepared beforehand and allocates nothing.
void WriteCallStack(const Platform::FaultContext& context, bool exceptionFlag);
// The source path relative to the source tree ("/" separators); returns the length.
uint32 ShortenSourcePath(char* buffer, uint32 size, const char* path);
// Feeds the crash message (without a final "[...]" source position) to the fingerprint.
void UpdateFingerprint();
// "Error [<levelName>]: " and the formatted text (512 characters at most),
// through LogWrite at level Info.
void LogCrashLine(const char* levelName, const char* format, ...) __attribute__((format(printf, 2, 3)));
// True when the environment variable "NEW_JIRA" is "YES" (decided once).
bool IsNewReportClient();
uint32 GetBuildId();  // 255

// ---- Report state (read by the report folder writer and by tests) ------------

const char* GetCrashMessage();
void SetCrashMessage(const char* message);
const char* GetCrashReportText();
uint32 GetCrashReportLength();
// Appends to the report (printf rules); text past the buffer's end is cut.
void CrashReportAppend(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Finishes the fingerprint: 32 upper-case hexadecimal digits into hex (33 bytes).
void FinishFingerprint(char* hex);
// Starts a new fingerprint (the report writer does so after each report).
void ResetFingerprint();
// Feeds text to the fingerprint.
void FeedFingerprint(const char* text);

// The stack walker can be switched off to check the report without it.
void SetDebugHelpDisabledForTesting(bool disabled);
