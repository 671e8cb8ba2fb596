#pragma once
// Fault signals and crash-time services of the operating-system layer (Linux).
//
// The fault handler catches SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT and
// SIGTRAP on an alternate signal stack, turns each into a FaultContext with an
// exception code in the engine's numbering (0xC0000005 access violation, ...)
// and hands it to one callback. The callback decides whether execution goes on
// (the faulting instruction is retried or skipped past a breakpoint) or the
// fault goes to the handler that was installed before.
//
// The crash-time services below write crash reports after a fault: they take
// no locks, never use the engine heap and keep to calls that are safe (or as
// safe as the system allows) inside a signal handler.
#include "Base/Types.h"

namespace Platform {

// ---- Exception codes ---------------------------------------------------------

constexpr uint32 kExceptionGuardPage = 0x80000001;
constexpr uint32 kExceptionMisalignment = 0x80000002;
constexpr uint32 kExceptionBreakpoint = 0x80000003;
constexpr uint32 kExceptionSingleStep = 0x80000004;
constexpr uint32 kExceptionAccessViolation = 0xC0000005;
constexpr uint32 kExceptionInPageError = 0xC0000006;
constexpr uint32 kExceptionIllegalInstruction = 0xC000001D;
constexpr uint32 kExceptionArrayBounds = 0xC000008C;
constexpr uint32 kExceptionFloatDenormal = 0xC000008D;
constexpr uint32 kExceptionFloatDivideByZero = 0xC000008E;
constexpr uint32 kExceptionFloatInexact = 0xC000008F;
constexpr uint32 kExceptionFloatInvalid = 0xC0000090;
constexpr uint32 kExceptionFloatOverflow = 0xC0000091;
constexpr uint32 kExceptionFloatUnderflow = 0xC0000093;
constexpr uint32 kExceptionIntDivideByZero = 0xC0000094;
constexpr uint32 kExceptionIntOverflow = 0xC0000095;
constexpr uint32 kExceptionPrivileged = 0xC0000096;
constexpr uint32 kExceptionStackOverflow = 0xC00000FD;
constexpr uint32 kExceptionCppException = 0xE06D7363;
// abort(): the process asked to end itself abnormally.
constexpr uint32 kExceptionAbort = 0x40000015;

// The code of a signal with its si_code (and, for SIGSEGV, whether the fault
// address lies at the stack pointer's guard area).
uint32 MapSignalToException(int32 signal, int32 signalCode, bool nearStackPointer);

// ---- Machine context ---------------------------------------------------------

// General registers in the order of RegisterName.
constexpr uint32 kRegisterCount = 18;
// "rax", "rbx", ... "rip", "eflags"; null past the end.
const char* RegisterName(uint32 index);

// Access kinds of an access violation (the first information word).
constexpr int32 kAccessRead = 0;
constexpr int32 kAccessWrite = 1;
constexpr int32 kAccessExecute = 8;

// The state of a thread at a fault, or captured on request.
struct FaultContext {
    uint32 exceptionCode;  // 0 when captured without a fault
    int32 signal;          // 0 when captured without a fault
    int32 signalCode;
    int32 threadId;
    uintptr faultAddress;  // SIGSEGV/SIGBUS: the address; others: 0
    int32 accessKind;      // kAccess* for access violations
    bool fromSignal;       // the machine context came from a signal: pc is exact
    bool hasRegisters;
    uintptr pc, sp, fp;
    uint64 registers[kRegisterCount];
    // A copy of the system's machine context (ucontext_t), for the stack walk.
    alignas(16) unsigned char machine[1024];
};

// Fills context with the calling thread's registers as they are inside this
// call. exceptionCode and signal are 0.
void CaptureContext(FaultContext& context);
// Replaces pc, sp and fp and their entries in the register table; the machine
// context used by the stack walk is left as it is.
void SetContextFrame(FaultContext& context, uintptr pc, uintptr sp, uintptr fp);

// ---- Fault handler -----------------------------------------------------------

enum class FaultAction : int32 {
    Continue = 0,  // return from the handler: the program goes on
    PassOn = 1,    // reinstall the previous handler of the signal and let it act
};
using FaultCallback = FaultAction (*)(const FaultContext& context);

// Installs the handler for the six signals (remembering the previous actions)
// and gives the calling thread an alternate signal stack. The callback runs
// on the faulting thread. A second install only replaces the callback.
bool InstallFaultHandler(FaultCallback callback);
// Puts the previous actions back (the alternate stacks stay).
void RemoveFaultHandler();
bool IsFaultHandlerInstalled();
// Gives the calling thread its own alternate signal stack (256 KB) when it
// has none, so that a stack overflow on that thread can still be reported.
bool PrepareThreadFaultStack();
// Unmaps the alternate stack that PrepareThreadFaultStack mapped for this thread.
void ReleaseThreadFaultStack();

// Nested faults: a fault on a thread that is already inside the callback is
// not given to the callback again; the default actions are restored and the
// fault takes its default course. A fault on another thread while a callback
// runs waits for the running one (which normally ends the process).

// Raises an access violation at once (writes through a null pointer).
[[noreturn]] void RaiseAccessViolation();
// Stops in the debugger: a breakpoint trap.
void DebugBreak();

// ---- Stop requests -----------------------------------------------------------

// Calls callback whenever the process is asked to stop: interrupt (SIGINT),
// terminate (SIGTERM) or hang-up (SIGHUP). The callback runs inside the
// signal handler, so it must be async-signal-safe (a lock-free atomic store,
// nothing that allocates, locks or logs). Interrupted system calls restart.
// A second install replaces the callback; null puts the default actions
// back. False when the system refused the handler. A run that has not ended
// 30 seconds after the first request, or that is asked a second time, ends
// at once with status 1 (a stuck wait never keeps a stopped run alive).
bool InstallStopRequestHandler(void (*callback)());

// ---- Crash-time services ----------------------------------------------------

// Thread and process ids: GetCurrentThreadId/GetCurrentProcessId of
// Base/Platform/Thread.h.

// Whole pages from the system (never the engine heap), zero-filled; null on failure.
void* AllocCrashPages(uint64 size);
void FreeCrashPages(void* block, uint64 size);

// One folder: 0 created, 1 it exists already, -1 failed.
int32 CrashCreateFolder(const char* path);
bool CrashPathExists(const char* path);
// Creates or truncates a file for writing; -1 on failure.
int32 CrashCreateFile(const char* path);
// Writes every byte; false on error.
bool CrashWrite(int32 fd, const void* data, uint64 size);
bool CrashWriteText(int32 fd, const char* text);
void CrashCloseFile(int32 fd);
// Copies a file's bytes; false when the source cannot be read or the
// destination written.
bool CrashCopyFile(const char* source, const char* destination);
// Appends the bytes of a readable file (such as /proc/self/maps) to fd; false
// when it cannot be read.
bool CrashAppendFile(int32 fd, const char* source);

// Reads up to size bytes of this process's memory at address into buffer
// without faulting; returns the number of bytes read (0 for unmapped memory).
uint64 CrashReadMemory(uintptr address, void* buffer, uint64 size);

// Finds a program: a path with "/" is taken as it is, a bare name is searched
// in PATH. True (with the path in out) when it exists and may be executed.
bool CrashFindProgram(const char* name, char* out, uint32 size);

enum class RunResult : int32 {
    Done = 0,        // the program ran and ended
    NotStarted = 1,  // it could not be started
    TimedOut = 2,    // still running after the time-out: it was killed
    WaitFailed = 3,
};
// Runs argv (argv[0] a path) in workingFolder (null: the current one), waits
// at most timeoutMs for it; exitCode receives its exit status when Done.
RunResult CrashRunProgram(const char* const* argv, const char* workingFolder, uint32 timeoutMs, int32* exitCode);
// Starts argv (argv[0] a path) as an independent process in workingFolder and
// returns at once; false when it could not be started.
bool CrashLaunchDetached(const char* const* argv, const char* workingFolder);

// Flushes every C stream (best effort after a fault).
void FlushAllStreams();
void CrashSleep(uint32 milliseconds);
// Ends the process at once, without running exit handlers.
[[noreturn]] void CrashTerminate(int32 exitCode);
// Writes text to standard error with one system call.
void CrashWriteStderr(const char* text);

// The text of an errno value (cut to fit, trailing white space removed).
uint32 ErrorText(int32 error, char* buffer, uint32 size);
int32 GetLastErrorNumber();

// The number of open file descriptors of the process.
uint32 CountOpenHandles();

// ---- Machine dump --------------------------------------------------------------

// Writes a text dump of the failing thread to fd: exception information (only
// when exception is given), the registers of context, the stack bytes around
// its stack pointer (1 KB below to 16 KB above; with fullMemory the stack up to
// the end of its mapping, 8 MB at most, and 256 bytes around every register
// that points at readable memory) and the process's memory map. False when a
// write failed.
bool WriteFaultDump(int32 fd, const FaultContext* exception, const FaultContext& context, bool fullMemory);

}  // namespace Platform
