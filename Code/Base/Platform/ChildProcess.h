#pragma once
// Child processes with captured standard streams, shared-library helpers, the
// per-user data folder and small process-wide wrappers.
#include "Base/Types.h"

class String;
template <typename T>
class Array;

using FileHandle = void*;

// The longest command line RunProcess accepts (characters, terminator excluded).
constexpr uint32 kMaxCommandLine = 1039;

// Splits a command line into program and arguments: white space separates
// words, double quotes group (and are removed); before a quote, a backslash
// makes the quote literal and a pair of backslashes stands for one; other
// backslashes are kept. False for an unbalanced quote or an empty line.
bool SplitCommandLine(const String& commandLine, Array<String>& args);

// A stream reader receives the bytes of one standard stream of the child in
// chunks of at most 1023 bytes, on a thread of its own, then a call with size 0
// at the end of the stream.
using ProcessReader = void (*)(void* block, const char* data, uint32 size);

// Runs the command line as a child process (never through a shell) with all
// three standard streams redirected; the child's working folder is the folder
// of the program when the program is given with a folder. Writes input to the
// child's standard input and closes it, then waits for the child and both
// readers. True when the process started; exitCode then holds its exit code.
// A command line longer than kMaxCommandLine, or one that cannot be split, is
// refused with an error in the log (false, exitCode unchanged).
bool RunProcess(int32& exitCode, ProcessReader outputReader, void* outputBlock, const String& commandLine,
                ProcessReader errorReader, void* errorBlock, const String& input);
// Clears both texts and collects each stream into its text, carriage returns
// dropped (a chunk is taken up to its first NUL byte).
bool RunProcessCaptured(const String& commandLine, String& output, String& errors, int32& exitCode,
                        const String& input);
// Writes every line of standard output to the log as "Info" and of standard
// error as "Error"; a last line without line feed gets one and is "Info".
bool RunProcessLogged(const String& commandLine, int32& exitCode);
// The same with another line writer (LogWrite for the form above); the writer
// is called under a lock shared by both streams.
using ProcessLineWriter = void (*)(int32 level, const char* line);
bool RunProcessLogged(const String& commandLine, int32& exitCode, ProcessLineWriter writer);

// Libraries.
struct FileVersion {
    uint16 mMajor = 0;
    uint16 mMinor = 0;
    uint16 mBuild = 0;
    uint16 mRevision = 0;
};
// Makes folder the first place where libraries given by bare name are looked for.
void SetDllSearchDirectory(const String& folder);
void* LoadDll(const String& name);
// The version of a shared library, read from the numbers after ".so." of its
// real file name (libx.so.2.8.1 -> 2.8.1.0). The library is first loaded by
// name through the normal search; otherwise the system library folder
// ("/usr/lib") and its subfolders are searched for files named name or name
// followed by "." (ignoring case), preferring paths without "BACKUP" (any case).
// False when nothing is found or the name carries no version.
bool GetDllFileVersion(const String& name, FileVersion& version);
bool GetDllFileVersionIn(const String& name, const String& systemFolder, FileVersion& version);
bool IsVersionLess(const FileVersion& a, const FileVersion& b);

// The per-user data folder ($XDG_DATA_HOME, else ~/.local/share, followed by
// "/NVS"), created on first use when missing. Computed once.
const String& GetUserDataDir();
// The same folder computed afresh (and created when missing); empty when
// neither XDG_DATA_HOME nor a home folder is known.
String ComputeUserDataDir();

// Sleeps up to milliseconds; completions of this thread's alertable sources
// (the directory watch) run during the sleep, which then ends early. True when
// completions ran.
bool SleepAlertable(uint32 milliseconds);
// True when a key press waits in the console's input.
bool IsKeyPressed();
void SetInstanceHandle(void* instance);
void* GetInstanceHandle();
uint32 GetProcessorCount();
// Closes a non-null file handle and nulls the variable; false for null.
bool CloseHandleAndClear(FileHandle& handle);
