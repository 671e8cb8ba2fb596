#pragma once
// Logging: named channels with a level filter each, one process-wide sink
// (LogWrite) and capture lists that collect the errors and warnings written
// while a piece of work runs.
//
// A line reads "<seconds> <channel> [<level>]: <text>", e.g.
// "0.000 Sys [Info]: All memory was freed!" (time stamps can be switched off).
// Typical use:   gLogSys.Begin(kLogInfo) << "All memory was freed!\n";
// A message is handed on when a text holding a line feed is written.
#include <type_traits>

#include "Base/String.h"
#include "Base/Types.h"

enum LogLevel : int32 {
    kLogDiag = 0,
    kLogStat = 1,
    kLogNone = 2,
    kLogError = 3,
    kLogWarning = 4,
    kLogInfo = 5,
    kLogDebug = 6,
    kLogLevelCount = 7,
};

// "Diag", "Stat", "None", "Error", "Warning", "Info", "Debug"; any other
// value is shown as "Debug".
const char* GetLogLevelName(int32 level);
// The level whose name equals `name` (case-insensitive), or -1.
int32 FindLogLevel(const char* name);

class LogChannel {
public:
    const char* mName;
    int32 mFilterLevel;  // messages above this level are dropped
    LogChannel* mNext;   // list of all channels

    // Enters the channel into the list of all channels, with the current
    // default filter. `name` must outlive the channel (literal text).
    explicit LogChannel(const char* name);
    ~LogChannel();
    LogChannel(const LogChannel&) = delete;
    LogChannel& operator=(const LogChannel&) = delete;

    bool Passes(int32 level) const { return level <= mFilterLevel; }

    // Starts a message: time stamp, name and level, unless the level is
    // filtered out, in which case every write up to the next Begin is dropped.
    // The message in progress belongs to the calling thread, so threads that
    // write on the same channel never mix their lines.
    LogChannel& Begin(int32 level);
    // Appends text; a text that holds a line feed ends the message: the line
    // goes to LogWrite and is emptied.
    LogChannel& operator<<(const char* text);
    LogChannel& operator<<(const String& text) { return *this << text.CStr(); }
    // Numbers are appended as StringStream writes them (they never end a line).
    template <typename T>
    LogChannel& operator<<(T value)
        requires std::is_arithmetic_v<T>
    {
        if (StringStream* line = WritableLine()) *line << value;
        return *this;
    }
    // One whole message: Begin(level), the formatted text (printf rules) and a
    // line feed, handed on at once. Safe from any thread.
    void Print(int32 level, const char* format, ...) __attribute__((format(printf, 3, 4)));

    // The calling thread's unfinished text on this channel ("" when none).
    const char* PendingText() const;

private:
    StringStream* WritableLine();  // null while the current message is dropped
};

// Channels shared by the core runtime.
extern LogChannel gLogSys;  // "Sys"

// The first channel of the list of all channels (walk mNext).
LogChannel* GetLogChannels();
// The channel whose name matches case-insensitively, or null.
LogChannel* FindLogChannel(const char* name);

// The single sink: hands the text to the output routine (splitting texts that
// hold escaped line breaks "\\n" into one line each), and appends errors and
// warnings to the innermost open capture list of the calling thread.
void LogWrite(int32 level, const char* text);

// Level 7 or more (or below 0): false. Null channel: the default filter and
// every channel's filter. A named channel (case-insensitive) logs the change
// on itself; an unknown name gives false.
bool SetLoggingFilter(const char* channel, int32 level);
bool SetLoggingFilterByName(const char* channel, const String& levelName);
int32 GetDefaultLoggingFilter();

// Time stamps ("%0.3f " seconds of the log clock before each line), on by default.
void SetLogTimeStamps(bool on);
bool GetLogTimeStamps();
// The log clock runs from process start; Stop sets it to read 0 until restarted.
void StartLogClock();
void StopLogClock();
double GetLogClockSeconds();

// ---------------------------------------------------------------------------
// Output. The output routine receives every line as it is formed (with its
// line feed). The default one writes to standard error. Extra sinks, such as
// a log file, receive the same lines after the output routine.

using LogOutputFn = void (*)(const char* line);
void SetLogOutput(LogOutputFn fn);  // null restores the default routine
LogOutputFn GetLogOutput();
void LogOutputStandardError(const char* line);
void LogOutputDiscard(const char* line);

using LogSinkFn = void (*)(void* context, const char* line);
bool AddLogSink(LogSinkFn fn, void* context);  // false when the table (8 sinks) is full
void RemoveLogSink(LogSinkFn fn, void* context);

// ---------------------------------------------------------------------------
// Capture lists. Each thread has its own capture stack.

// The errors and warnings written while it was the innermost open capture.
class LogCaptureList {
public:
    LogCaptureList() = default;
    ~LogCaptureList();
    LogCaptureList(const LogCaptureList&) = delete;
    LogCaptureList& operator=(const LogCaptureList&) = delete;

    uint32 Count() const { return mCount; }
    bool IsEmpty() const { return mCount == 0; }
    const String& operator[](uint32 i) const { return mItems[i]; }
    const String* begin() const { return mItems; }
    const String* end() const { return mItems + mCount; }
    void Add(const char* text);
    void Clear();

private:
    String* mItems = nullptr;
    uint32 mCount = 0;
    uint32 mCapacity = 0;
};

void PushLogCapture(LogCaptureList* list);
// An empty entry: nothing is captured until it is dropped, even when an outer
// capture list is open.
void PushNoLogCapture();
LogCaptureList* PopLogCapture();  // the top entry (null for an empty entry or an empty stack)
void DropLogCapture();

// Pushes a capture list for the life of the scope.
class ScopedLogCapture {
public:
    explicit ScopedLogCapture(LogCaptureList* list) { PushLogCapture(list); }
    ~ScopedLogCapture() { DropLogCapture(); }
    ScopedLogCapture(const ScopedLogCapture&) = delete;
    ScopedLogCapture& operator=(const ScopedLogCapture&) = delete;
};
