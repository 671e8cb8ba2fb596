#include "App/System/CrashHandler.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "App/System/CmdLine.h"
#include "App/System/CrashReport.h"
#include "Base/Platform/Clock.h"
#include "Base/Platform/MessageBox.h"
#include "Base/Watchdog.h"
#include "Base/Digest.h"
#include "Base/Format.h"
#include "Base/Log.h"
#include "Base/Memory.h"
#include "Base/Platform/Process.h"
#include "Base/Platform/Signals.h"
#include "Base/Platform/Thread.h"
#include "Base/Platform/StackWalk.h"
#include "Base/String.h"
#include "Base/TextUtil.h"
#include "types/Setting.h"

namespace {

BoolSetting gEnableCrashHandler("Engine", "EnableCrashHandler", 0, true);

char gCrashMessage[kCrashMessageSize];
char gFallbackBuffer[kCrashFallbackBufferSize];
char* gReport = gFallbackBuffer;
uint32 gReportSize = kCrashFallbackBufferSize;
uint32 gReportLength = 0;

char gLastSystemError[kCrashErrorTextSize];
char gLastLibraryError[kCrashErrorTextSize];
char gCrashCounters[kCrashCountersSize];
char gSymbolPath[kCrashSymbolPathSize];

int32 gProcessId = 0;
int32 gThreadId = 0;

// The fingerprint digest, started when the program is loaded.
struct Fingerprint {
    Md5Context context;
    Fingerprint() { Md5Init(context); }
} gFingerprint;
bool gFingerprintGrowing = true;

bool gDebugHelpDisabled = false;
// The return address of the assertion being reported: its call stack starts
// at the function that holds the failed assertion.
uintptr gAssertReturnAddress = 0;
// Set by the terminate handler: the abort that follows is an uncaught C++ exception.
volatile bool gUncaughtException = false;
std::terminate_handler gPreviousTerminate = nullptr;

constexpr const char* kSymbolServer = "https://debuginfod.debian.net";
constexpr const char* kReportBugCaption = "Report Bug";
constexpr const char* kReportBugText =
    "A non-fatal error has occurred. PLEASE take the time in filling out the bug report that will come up in a "
    "few seconds. Would you like to attempt to continue working?";

uint32 Append(char* buf, uint32 size, uint32 at, const char* format, ...) __attribute__((format(printf, 4, 5)));
uint32 Append(char* buf, uint32 size, uint32 at, const char* format, ...) {
    if (at + 1 >= size) return at;
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buf + at, size - at, format, args);
    va_end(args);
    if (n < 0) return at;
    const uint32 end = at + static_cast<uint32>(n);
    return end < size ? end : size - 1;
}

void TrimTrailingBlanks(char* text) {
    size_t n = std::strlen(text);
    while (n > 0 && (text[n - 1] == ' ' || text[n - 1] == '\t')) text[--n] = 0;
}

void LogCrashHeader() {
    LogCrashLine("Info", "Crash Message:\n");
    LogCrashLine("Info", "\n");
    LogCrashLine("Info", "    %s\n", gCrashMessage);
    LogCrashLine("Info", "\n");
    LogCrashLine("Info", "Stack Trace:\n");
    LogCrashLine("Info", "\n");
}

// The resource counters text of an assertion report.
void BuildCounters() {
    MemStats stats;
    std::memset(&stats, 0, sizeof(stats));
    MemGetStats(MemGetSpace(), &stats);
    char inUse[32], footprint[32];
    FormatThousands(inUse, sizeof(inUse), stats.bytesInUse);
    FormatThousands(footprint, sizeof(footprint), stats.footprint);
    // Graphics and window-manager object counts have no counterpart here; the
    // program's own top-level window is the only window it owns.
    const uint32 windows = FindTopLevelWindow() ? 1 : 0;
    uint32 n = Append(gCrashCounters, sizeof(gCrashCounters), 0, "\nHeap size/capacity: %s/%s\n", inUse, footprint);
    n = Append(gCrashCounters, sizeof(gCrashCounters), n, "Handle count: %u  ", Platform::CountOpenHandles());
    n = Append(gCrashCounters, sizeof(gCrashCounters), n, "GDI Objects: %u  ", 0u);
    n = Append(gCrashCounters, sizeof(gCrashCounters), n, "USER Objects: %u  ", 0u);
    Append(gCrashCounters, sizeof(gCrashCounters), n, "HWND count: %u\n\n", windows);
}

void RecordFailingThread() {
    gProcessId = static_cast<int32>(Platform::GetCurrentProcessId());
    gThreadId = static_cast<int32>(Platform::GetCurrentThreadId());
}

Platform::FaultAction FaultCallback(const Platform::FaultContext& context) {
    return CrashExceptionFilter(context) == -1 ? Platform::FaultAction::Continue : Platform::FaultAction::PassOn;
}

void TerminateHandler() {
    if (std::current_exception()) gUncaughtException = true;
    if (gPreviousTerminate) gPreviousTerminate();
    std::abort();
}

}  // namespace

BoolSetting& GetEnableCrashHandlerSetting() { return gEnableCrashHandler; }

// ---- Installation ---------------------------------------------------------------

void InstallCrashHandler() {
    // Everything looked up once now, so that nothing has to be found after a
    // fault: a fault handler must not allocate (the fault may have hit inside
    // an allocator, holding its lock).
    PrepareCrashReportFolders();
    (void)GetBuildDescription();
    (void)IsNewReportClient();
    (void)gCmdLine.AppletName();
    (void)GetExecutableDir();
    (void)Platform::GetLocalTime();  // reads the time zone (a file, allocations) once, now
    Platform::LoadStackWalker();
    StartCrashSymbols();
    Platform::InstallFaultHandler(&FaultCallback);
    SetAssertHandler(&CrashAssertEntry);
    std::terminate_handler previous = std::set_terminate(&TerminateHandler);
    if (previous != &TerminateHandler) gPreviousTerminate = previous;
}

void UninstallCrashHandler() {
    Platform::RemoveFaultHandler();
    SetAssertHandler(nullptr);
    if (gPreviousTerminate) std::set_terminate(gPreviousTerminate);
    gPreviousTerminate = nullptr;
}

// ---- Exceptions -------------------------------------------------------------------

const char* GetExceptionName(uint32 code) {
    switch (code) {
    case 0x80000001: return "Guard Page Exception";
    case 0x80000002: return "Datatype Misalignment";
    case 0x80000003: return "Breakpoint Exception";
    case 0x80000004: return "Single-Step Exception";
    case 0xC0000005: return "GPF";
    case 0xC0000006: return "Unrecoverable Page Fault";
    case 0xC0000008: return "Invalid Handle";
    case 0xC000001D: return "Illegal Instruction";
    case 0xC0000025: return "Non-Continuable Exception";
    case 0xC0000026: return "Invalid Disposition";
    case 0xC000008C: return "Array Bounds Exceeded";
    case 0xC000008D: return "Denormal Float Exception";
    case 0xC000008E: return "Floating Point Divide By Zero";
    case 0xC000008F: return "Inexact Result";
    case 0xC0000090: return "Floating Point Exception";
    case 0xC0000091: return "Floating Point Overflow";
    case 0xC0000092: return "Floating Point Stack Error";
    case 0xC0000093: return "Floating Point Underflow";
    case 0xC0000094: return "Integer Divide By Zero";
    case 0xC0000095: return "Integer Overflow";
    case 0xC0000096: return "Privlidged Instruction";
    case 0xC00000FD: return "Stack Overflow";
    case 0xC06D007E: return "Delay-load Module Not Found";
    case 0xE06D7363: return "Microsoft C++ Exception";
    default: break;
    }
    static thread_local char buffer[128];
    std::snprintf(buffer, sizeof(buffer), "Exception 0x%08X", code);
    return buffer;
}

int32 CrashExceptionFilter(const Platform::FaultContext& faultContext) {
    // The client platform's own crash recorder has no counterpart here.
    if (!gEnableCrashHandler) return 0;
    SetFloatingPointMode(FPMODE_PRECISION64);

    Platform::FaultContext context = faultContext;
    if (context.signal == 6 /* SIGABRT */ && gUncaughtException) context.exceptionCode = Platform::kExceptionCppException;
    const char* name = GetExceptionName(context.exceptionCode);
    if ((GetRunFlags() & kRunFlagInTest) &&
        (context.exceptionCode == Platform::kExceptionBreakpoint || context.exceptionCode == Platform::kExceptionSingleStep))
        return -1;

    RecordFailingThread();
    WriteCrashReport(name, &context, context, true, true);
    return -1;
}

// ---- Assertions ---------------------------------------------------------------------

bool BreakAssertHandler(const AssertRecord&) { return true; }

__attribute__((noinline)) bool CrashAssertEntry(const AssertRecord& record) {
    AssertRecord copy = record;
    if (copy.ReturnAddress == 0) {
        volatile char marker = 0;
        copy.ReturnAddress = reinterpret_cast<uintptr>(__builtin_return_address(0));
        copy.StackPointer = reinterpret_cast<uintptr>(&marker);
        copy.FramePointer = reinterpret_cast<uintptr>(__builtin_frame_address(0));
    }
    return ReportAssertion(copy);
}

bool ReportAssertion(AssertRecord& record) {
    if (GetRunFlags() & kRunFlagSilenceAsserts) return false;
    SetFloatingPointMode(FPMODE_PRECISION64);
    // On this system the last system error and the C library's error are the same errno.
    const int32 savedError = Platform::GetLastErrorNumber();

    char line[256];
    uint32 n = Append(line, sizeof(line), 0, "Error [Info]: %s(%d): Assertion failed", record.File ? record.File : "",
                      record.Line);
    if (record.Function) n = Append(line, sizeof(line), n, " in %s()", record.Function);
    Append(line, sizeof(line), n, ": (%s)\n", record.Expression ? record.Expression : "");
    LogWrite(kLogInfo, line);

    Platform::ErrorText(savedError, gLastSystemError, sizeof(gLastSystemError));
    Platform::ErrorText(savedError, gLastLibraryError, sizeof(gLastLibraryError));
    BuildCounters();

    if (gEnableCrashHandler) {
        char message[kCrashMessageSize];
        uint32 m = Append(message, sizeof(message), 0, "%s", (GetRunFlags() & kRunFlagInTest) ? "Test failed" : "Assert");
        if (record.Function) m = Append(message, sizeof(message), m, " in %s()", record.Function);
        m = Append(message, sizeof(message), m, ": (%s) ", record.Expression ? record.Expression : "");
        Append(message, sizeof(message), m, "[%s:%d]", FileNameOf(record.File), record.Line);

        Platform::FaultContext context;
        Platform::CaptureContext(context);
        Platform::SetContextFrame(context, record.ReturnAddress, record.StackPointer, record.FramePointer);
        gAssertReturnAddress = record.ReturnAddress;
        RecordFailingThread();

        bool terminate = record.Fatal;
        if (!terminate) {
            const uint32 answer = ShowMessageDialog(FindTopLevelWindow(), String(kReportBugCaption),
                                                    String(kReportBugText), MSGBTN_YES | MSGBTN_NO, MSGBTN_YES);
            terminate = answer == MSGBTN_NO;
        }
        WriteCrashReport(message, nullptr, context, false, terminate);
        gAssertReturnAddress = 0;
        SetAssertHandler(&CrashAssertEntry);
        return terminate;
    }

    if (gLastSystemError[0]) LogCrashLine("Info", "Last windows error: %s\n", gLastSystemError);
    if (gLastLibraryError[0]) LogCrashLine("Info", "Last standard library error: %s\n", gLastLibraryError);
    if (gCrashCounters[0]) LogCrashLine("Info", "%s", gCrashCounters);
    SetAssertHandler(&CrashAssertEntry);
    // The system's own crash handling (a debugger, a core dump) takes over.
    Platform::RemoveFaultHandler();
    Platform::RaiseAccessViolation();
}

void InvalidParameterHandler(const char* expression, const char* function, const char* file, uint32 line) {
    if (!function || !file) return;
    AssertRecord record{};
    record.Expression = expression ? expression : "";
    record.Function = function;
    record.File = file;
    record.Line = static_cast<int32>(line);
    record.Fatal = true;
    if (GetAssertHandler()(record)) Platform::DebugBreak();
}

// ---- The report -------------------------------------------------------------------

void WriteCrashReport(const char* message, const Platform::FaultContext* exception,
                      const Platform::FaultContext& context, bool exceptionFlag, bool terminate) {
    SetAssertHandler(&BreakAssertHandler);
    BeginLongOperation();

    void* pages = Platform::AllocCrashPages(kCrashReportBufferSize);
    if (pages) {
        gReport = static_cast<char*>(pages);
        gReportSize = kCrashReportBufferSize;
    }
    gReportLength = 0;
    gReport[0] = 0;

    const bool debugHelp = LoadDebugHelp();
    SetCrashMessage(message);

    CrashReportAppend("Call Stack:\n\n");
    if (debugHelp) WriteCallStack(context, exceptionFlag);
    else LogCrashLine("Error", "Failed to load dbghelp.dll\n");

    if (gLastSystemError[0]) CrashReportAppend("Last windows error: %s\n", gLastSystemError);
    if (gLastLibraryError[0]) CrashReportAppend("Last standard library error: %s\n", gLastLibraryError);
    if (gCrashCounters[0]) CrashReportAppend("%s", gCrashCounters);

    if (exception && exception->exceptionCode == Platform::kExceptionAccessViolation) {
        // The full address: a 64-bit address cut to 8 digits would name the wrong place.
        CrashReportAppend("GPF (%s 0x%08llX)\n\n", exception->accessKind == Platform::kAccessWrite ? "write to" : "read from",
                          static_cast<unsigned long long>(exception->faultAddress));
    }

    UpdateFingerprint();

    if (gCmdLine.Smoke()) CrashReportAppend("Reproduction Steps:\n\nRunning smoke tests.\n\n");
    else if (gCmdLine.Soak()) CrashReportAppend("Reproduction Steps:\n\nRunning automatic soak.\n\n");
    else if (gCmdLine.Applet()) CrashReportAppend("Reproduction Steps:\n\nRunning applet: %s.\n\n", gCmdLine.AppletName().CStr());

    CrashReportAppend("Build label: Novaspire %s\n\n", GetBuildDescription());

    if (!CreateReportFolder()) {
        // The report would be lost with the folder: it goes to standard error instead.
        Platform::CrashWriteStderr(gReport);
        Platform::CrashTerminate(1);
    }

    WriteDxDiag();
    WriteDescriptionFile();
    CopyConfigFiles();
    CopyLogFile();
    if (debugHelp) WriteMiniDump(exception, context);
    else LogCrashLine("Error", "No dbgHelp for writing MiniDump\n");
    // Each report's fingerprint stands for its own crash only.
    ResetFingerprint();

    if (pages) Platform::FreeCrashPages(pages, kCrashReportBufferSize);
    gReport = gFallbackBuffer;
    gReportSize = kCrashFallbackBufferSize;
    gReportLength = 0;
    gReport[0] = 0;

    if (terminate) {
        Platform::FlushAllStreams();
        Platform::CrashSleep(1000);
        LaunchReportClient();
        Platform::CrashTerminate(1);
    }
    LaunchReportClient();
    // The program goes on: the watchdog counts the frame time again.
    EndLongOperation();
}

bool LoadDebugHelp() {
    if (gDebugHelpDisabled) return false;
    if (!Platform::LoadStackWalker()) {
        LogCrashLine("Error", "Failed to load %s: %s\n", Platform::GetStackWalkerLibrary(),
                     Platform::GetStackWalkerError());
        return false;
    }
    return true;
}

void BuildSymbolPath() {
    uint32 n = 0;
    gSymbolPath[0] = 0;
    const String& exeDir = GetExecutableDir();
    n = Append(gSymbolPath, sizeof(gSymbolPath), n, "%s;", exeDir.CStr());
    n = Append(gSymbolPath, sizeof(gSymbolPath), n, "%s/Tools;", exeDir.CStr());
    if (const char* systemRoot = Platform::GetEnvironment("SYSTEMROOT")) {
        n = Append(gSymbolPath, sizeof(gSymbolPath), n, "%s;", systemRoot);
        n = Append(gSymbolPath, sizeof(gSymbolPath), n, "%s/Symbols;", systemRoot);
        n = Append(gSymbolPath, sizeof(gSymbolPath), n, "%s/SymbolCache;", systemRoot);
    }
    if (const char* path = Platform::GetEnvironment("_NT_SYMBOL_PATH"))
        n = Append(gSymbolPath, sizeof(gSymbolPath), n, "%s;", path);
    if (const char* path = Platform::GetEnvironment("_NT_ALTERNATE_SYMBOL_PATH"))
        n = Append(gSymbolPath, sizeof(gSymbolPath), n, "%s;", path);
    if (Platform::GetEnvironment("AUTO_SUBMIT_CRASHES")) {
        char cache[kCrashPathSize];
        // A user folder too long for the path leaves the cache out rather
        // than creating a folder of a cut-off name.
        const int length = std::snprintf(cache, sizeof(cache), "%s/SymbolCache", GetCrashUserFolder());
        if (length > 0 && size_t(length) < sizeof(cache) && Platform::CrashCreateFolder(cache) >= 0)
            n = Append(gSymbolPath, sizeof(gSymbolPath), n, "SRV*%s*%s;", cache, kSymbolServer);
    }
    if (n > 0 && gSymbolPath[n - 1] == ';') gSymbolPath[--n] = 0;
}

const char* GetSymbolPath() { return gSymbolPath; }

bool StartCrashSymbols() {
    BuildSymbolPath();
    // The symbol handler searches the path's folders (":"-separated);
    // symbol-server entries are left to outside tools.
    char searchPath[kCrashSymbolPathSize];
    uint32 s = 0;
    searchPath[0] = 0;
    for (const char* entry = gSymbolPath; *entry;) {
        const char* end = std::strchr(entry, ';');
        const uint32 len = static_cast<uint32>(end ? end - entry : std::strlen(entry));
        if (len > 0 && std::strncmp(entry, "SRV*", 4) != 0 && s + len + 2 < sizeof(searchPath)) {
            if (s) searchPath[s++] = ':';
            std::memcpy(searchPath + s, entry, len);
            s += len;
            searchPath[s] = 0;
        }
        if (!end) break;
        entry = end + 1;
    }
    return Platform::StartSymbols(searchPath);
}

namespace {
// The symbols of a stack being reported (too large for the fault stack).
Platform::SymbolInfo gFrameSymbols[kCrashMaxFrames + 32];
}  // namespace

void WriteCallStack(const Platform::FaultContext& context, bool exceptionFlag) {
    if (!exceptionFlag) LogCrashHeader();
    // A fault is reported with the symbols prepared at installation (the
    // handler only reads them); an assertion, outside any handler, brings
    // them up to date first (modules loaded since are added).
    if ((!exceptionFlag || !Platform::AreSymbolsStarted()) && !StartCrashSymbols()) {
        CrashReportAppend("SymInitialize() failed!\n");
        return;
    }

    char programPath[Platform::kSymbolPathSize];
    if (!Platform::GetProgramPath(programPath, sizeof(programPath))) {
        CrashReportAppend("GetModuleFileNameEx() failed!\n");
        CrashReportAppend("LoadModuleSymbols() failed!\n");
        return;
    }

    Platform::StackFrame frames[kCrashMaxFrames + 32];
    uint32 count = Platform::WalkStack(context, frames, kCrashMaxFrames + 32);
    uint32 first = 0;
    if (!exceptionFlag && gAssertReturnAddress) {
        // Leave out the frames of the report itself: start at the function
        // that holds the failed assertion.
        for (uint32 i = 0; i < count; ++i) {
            if (frames[i].pc == gAssertReturnAddress) {
                first = i;
                break;
            }
        }
    }
    if (count - first > kCrashMaxFrames) count = first + kCrashMaxFrames;

    Platform::LookupSymbols(frames + first, count - first, gFrameSymbols);
    uint32 walked = 0;
    for (uint32 i = first; i < count; ++i) {
        const Platform::StackFrame& frame = frames[i];
        const Platform::SymbolInfo& info = gFrameSymbols[i - first];
        const bool known = info.module[0] != 0;
        bool last = false;
        const char* module = FileNameOf(info.module);
        if (!known) {
            // No module holds the address: nothing above it can be trusted.
            std::snprintf(gLastSystemError, sizeof(gLastSystemError), "No module holds address 0x%llX",
                          static_cast<unsigned long long>(frame.pc));
            module = "????????.DLL";
            last = true;
        }
        if (std::strcmp(info.name, "main") == 0 || std::strcmp(info.name, "WinMain") == 0) break;
        if (std::strstr(info.name, "Framework::") || std::strstr(info.name, "ResourceMgr::Load"))
            gFingerprintGrowing = false;

        char symbol[Platform::kSymbolTextSize];
        if (info.name[0]) std::snprintf(symbol, sizeof(symbol), "%s", info.name);
        else std::snprintf(symbol, sizeof(symbol), "%08llX", static_cast<unsigned long long>(frame.pc));

        char source[Platform::kSymbolPathSize + 16];
        source[0] = 0;
        if (info.file[0] == '/') {
            char shortPath[Platform::kSymbolPathSize];
            ShortenSourcePath(shortPath, sizeof(shortPath), info.file);
            std::snprintf(source, sizeof(source), "%s(%d)", shortPath, info.line);
            if (info.name[0] && gFingerprintGrowing) FeedFingerprint(info.name);
        } else if (info.file[0]) {
            std::snprintf(source, sizeof(source), "%s(%d)", info.file, info.line);
        }

        if (walked == 0 && exceptionFlag) {
            char old[kCrashMessageSize];
            std::snprintf(old, sizeof(old), "%s", gCrashMessage);
            if (info.file[0])
                Append(gCrashMessage, sizeof(gCrashMessage), 0, "%s in %s() [%s:%d]", old, symbol,
                              FileNameOf(info.file), info.line);
            else
                Append(gCrashMessage, sizeof(gCrashMessage), 0, "%s in %s()", old, symbol);
            LogCrashHeader();
        }

        char line[Platform::kSymbolTextSize + Platform::kSymbolPathSize + 64];
        std::snprintf(line, sizeof(line), "%-13s %-36s %s", module, symbol, source);
        TrimTrailingBlanks(line);
        CrashReportAppend("%s\n", line);
        ++walked;
        if (last || frame.pc == 0) break;
    }

    if (walked == 0) {
        const char* module = programPath[0] ? FileNameOf(programPath) : "????????.EXE";
        if (exceptionFlag) {
            char old[kCrashMessageSize];
            std::snprintf(old, sizeof(old), "%s", gCrashMessage);
            Append(gCrashMessage, sizeof(gCrashMessage), 0, "%s: %s at 0x%08llX", module, old,
                          static_cast<unsigned long long>(context.pc));
            LogCrashHeader();
        }
        CrashReportAppend("%-16s %-32s 0x%08llX\n", module, "", static_cast<unsigned long long>(context.pc));
    }

    CrashReportAppend("\n");
    LogCrashLine("Info", "\n");
    LogCrashLine("Info", "Build Label:\n");
    LogCrashLine("Info", "    %s\n", GetBuildDescription());
    LogCrashLine("Info", "\n");
}

uint32 ShortenSourcePath(char* buffer, uint32 size, const char* path) {
    if (!buffer || size == 0) return 0;
    buffer[0] = 0;
    if (!path) return 0;
    char copy[1024];
    char lower[1024];
    uint32 n = 0;
    for (; path[n] && n + 1 < sizeof(copy); ++n) {
        const char c = path[n] == '\\' ? '/' : path[n];
        copy[n] = c;
        lower[n] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    copy[n] = lower[n] = 0;

    const char* start = nullptr;
    static const char* const kMarkers[] = {"/code/", "vc7/include/", "crt/src/"};
    for (const char* marker : kMarkers) {
        if (const char* hit = std::strstr(lower, marker)) {
            start = copy + (hit - lower) + std::strlen(marker);
            break;
        }
    }
    if (!start) {
        start = copy;
        while (*start == '/' || *start == '.') ++start;
    }
    return static_cast<uint32>(std::snprintf(buffer, size, "%s", start)) < size ? static_cast<uint32>(std::strlen(buffer))
                                                                                 : size - 1;
}

void UpdateFingerprint() {
    if (!gCrashMessage[0]) return;
    uint32 length = static_cast<uint32>(std::strlen(gCrashMessage));
    if (gCrashMessage[length - 1] == ']') {
        // The source position is left out: the same failure moved by an edit
        // keeps its fingerprint.
        if (const char* open = std::strrchr(gCrashMessage, '[')) length = static_cast<uint32>(open - gCrashMessage);
    }
    Md5Update(gFingerprint.context, gCrashMessage, length);
}

void LogCrashLine(const char* levelName, const char* format, ...) {
    char line[512];
    uint32 n = Append(line, sizeof(line), 0, "Error [%s]: ", levelName ? levelName : "");
    va_list args;
    va_start(args, format);
    if (n + 1 < sizeof(line)) {
        const int m = std::vsnprintf(line + n, sizeof(line) - n, format, args);
        (void)m;
    }
    va_end(args);
    LogWrite(kLogInfo, line);
}

bool IsNewReportClient() {
    static const bool isNew = [] {
        const char* value = Platform::GetEnvironment("NEW_JIRA");
        return value && std::strcmp(value, "YES") == 0;
    }();
    return isNew;
}

uint32 GetBuildId() { return 255; }

// ---- Report state -------------------------------------------------------------------

const char* GetCrashMessage() { return gCrashMessage; }

void SetCrashMessage(const char* message) {
    Append(gCrashMessage, sizeof(gCrashMessage), 0, "%s", message ? message : "");
}

const char* GetCrashReportText() { return gReport; }
uint32 GetCrashReportLength() { return gReportLength; }

void CrashReportAppend(const char* format, ...) {
    if (gReportLength + 1 >= gReportSize) return;
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(gReport + gReportLength, gReportSize - gReportLength, format, args);
    va_end(args);
    if (n < 0) return;
    gReportLength += static_cast<uint32>(n);
    if (gReportLength >= gReportSize) gReportLength = gReportSize - 1;
}

void FinishFingerprint(char* hex) {
    uint8 digest[16];
    Md5Final(gFingerprint.context, digest);
    ToHexText(hex, 33, digest, 16);
    hex[32] = 0;
}

void ResetFingerprint() {
    Md5Init(gFingerprint.context);
    gFingerprintGrowing = true;
}

void FeedFingerprint(const char* text) {
    if (text) Md5Update(gFingerprint.context, text, static_cast<uint32>(std::strlen(text)));
}

void SetDebugHelpDisabledForTesting(bool disabled) { gDebugHelpDisabled = disabled; }
