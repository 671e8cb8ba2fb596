#pragma once
// Process services of the operating-system layer (Linux): child processes with
// redirected standard streams, shared libraries, alertable waiting, console
// key test, user folders, thread naming and the floating-point control words.
#include "Base/Types.h"

namespace Platform {

// ---- Child processes ------------------------------------------------------

// Receives the bytes of one standard stream of a child in chunks of at most
// kProcessReadChunk bytes; a final call with size 0 marks the end of the stream.
constexpr uint32 kProcessReadChunk = 1023;
using ProcessStreamReader = void (*)(void* context, const char* data, uint32 size);

// A running child with its three standard streams redirected to pipes. The
// descriptors are this process's ends (-1 once closed); none is inherited by
// other children.
struct ChildProcess {
    int32 pid = -1;
    int32 inputFd = -1;   // write end of the child's standard input
    int32 outputFd = -1;  // read end of its standard output
    int32 errorFd = -1;   // read end of its standard error
};

// Starts argv[0] (a name without "/" is searched in PATH) with the arguments
// argv[1..] (null-terminated), never through a shell, optionally in another
// working folder. False when the program could not be started (errorText,
// when given, receives the reason); nothing is left open then.
bool StartChildProcess(const char* const* argv, const char* workingFolder, ChildProcess* child, char* errorText,
                       uint32 errorSize);
// Reads one stream of a child until its end (blocking), handing every chunk
// to reader; meant for a thread of its own per stream.
void ReadChildStream(int32 fd, ProcessStreamReader reader, void* context);
// Writes to the child's standard input; a child that closed its input ends
// the write without raising SIGPIPE in this process.
void WriteChildInput(const ChildProcess* child, const char* data, uint64 size);
void CloseChildFd(int32* fd);
// Closes whatever this process still holds, waits for the child to end and
// returns its exit status (128 + signal number when a signal ended it).
int32 WaitChildProcess(ChildProcess* child);

// Starts a detached program with inherited standard streams and does not wait.
// True while a process with that id exists (it may belong to another user).
bool IsProcessRunning(uint32 processId);

bool LaunchDetached(const char* const* argv, char* errorText, uint32 errorSize);

// ---- Shared libraries -----------------------------------------------------

// Sets the one extra folder searched first by LoadLibrary for bare names
// (empty or null removes it).
void SetLibrarySearchFolder(const char* folder);
// Loads a shared library: a name without "/" is tried in the search folder
// first, then through the system's search. Null on failure.
void* LoadLibrary(const char* name);
void* GetLibrarySymbol(void* library, const char* symbol);
void FreeLibrary(void* library);
// The resolved file path of a loaded library (links followed) into buffer;
// returns the full length, 0 on failure.
uint32 GetLibraryPath(void* library, char* buffer, uint32 size);
// Resolves links and relative parts of a path; returns the full length, 0 on failure.
uint32 ResolvePath(const char* path, char* buffer, uint32 size);

// ---- Alertable waiting ----------------------------------------------------

// A descriptor whose readiness runs a completion on the thread that added it,
// during that thread's SleepAlertable calls only.
using AlertableCompletion = void (*)(void* context);
bool AddAlertableSource(int32 fd, AlertableCompletion completion, void* context);
void RemoveAlertableSource(int32 fd);

// Waits up to milliseconds (0xFFFFFFFF: no limit) for one of the calling
// thread's alertable sources; runs the completions of every ready source and
// returns true at once when any ran, false when the time ran out.
bool SleepAlertable(uint32 milliseconds);

// ---- Console and user folders ---------------------------------------------

// True when standard input is a terminal with input waiting.
bool IsConsoleInputWaiting();

// The user's data folder: $XDG_DATA_HOME when set and absolute, else the home
// folder followed by "/.local/share". Returns the length, 0 when unknown.
uint32 GetUserDataBaseFolder(char* buffer, uint32 size);

// Reads an environment variable; null when unset.
const char* GetEnvironment(const char* name);

// ---- Threads and floating point -------------------------------------------

// Names the calling thread for debuggers (cut to the system's 15 bytes).
void SetCurrentThreadName(const char* name);

// Floating-point control of the calling thread. Exception bits follow the
// x87/SSE order: invalid 0x01, denormal 0x02, zero divide 0x04, overflow 0x08,
// underflow 0x10, inexact 0x20; a set bit in the mask means masked (no trap).
enum FpPrecision : int32 { kFpPrecision24 = 0, kFpPrecision53 = 2, kFpPrecision64 = 3 };
constexpr uint32 kFpInvalid = 0x01, kFpDenormal = 0x02, kFpZeroDivide = 0x04, kFpOverflow = 0x08,
                 kFpUnderflow = 0x10, kFpInexact = 0x20, kFpAllExceptions = 0x3F;

// Clears pending exceptions, then sets the exception mask of both x87 and SSE
// units and, when precision >= 0, the x87 precision. Returns 0.
int32 SetFpControl(uint32 exceptionMask, int32 precision);
uint32 GetFpExceptionMask();  // the SSE unit's mask
int32 GetFpPrecision();       // the x87 precision field

}  // namespace Platform
