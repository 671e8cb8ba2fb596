#include "Base/Log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

#include "Base/Format.h"
#include "Base/Memory.h"
#include "Base/Platform/Clock.h"
#include "Base/TextUtil.h"

LogChannel gLogSys("Sys");

namespace {

const char* const kLevelNames[kLogLevelCount] = {"Diag", "Stat", "None", "Error", "Warning", "Info", "Debug"};

// Marks assertion reports: they are handed on whole, escaped breaks and all.
const char kAssertMark[] = "Assert [Error]:";

constexpr uint32 kSplitLineSize = 256;
constexpr uint32 kMaxSinks = 8;

int32 gDefaultFilter = kLogInfo;
bool gTimeStamps = true;
LogChannel* gChannels = nullptr;

std::atomic<LogOutputFn> gOutput{&LogOutputStandardError};

struct Sink {
    LogSinkFn fn;
    void* context;
};
Sink gSinks[kMaxSinks];

// Guards the output routine and the sinks; recursive so that a routine that
// logs does not dead-lock.
std::recursive_mutex& OutputLock() {
    static std::recursive_mutex lock;
    return lock;
}

// Log clock: seconds since it was started; reads 0 while stopped.
std::atomic<int64> gClockStart{0};
std::atomic<bool> gClockRunning{false};

struct LogClockStarter {
    LogClockStarter() { StartLogClock(); }
} gLogClockStarter;

void EmitLine(const char* line) {
    std::lock_guard<std::recursive_mutex> guard(OutputLock());
    LogOutputFn output = gOutput.load(std::memory_order_acquire);
    if (output) output(line);
    for (const Sink& sink : gSinks)
        if (sink.fn) sink.fn(sink.context, line);
}

// The capture stack of one thread: null entries are "capture nothing".
struct CaptureStack {
    static constexpr uint32 kInline = 32;
    LogCaptureList* inlineEntries[kInline];
    LogCaptureList** entries = inlineEntries;
    uint32 count = 0;
    uint32 capacity = kInline;

    ~CaptureStack() {
        if (entries != inlineEntries) MemFree(&gHeapBase, entries);
        entries = inlineEntries;  // read as empty by anything logged later at exit
        count = 0;
        capacity = kInline;
    }

    void Push(LogCaptureList* list) {
        if (count == capacity) {
            const uint32 grown = capacity + capacity / 2;
            auto* moved = static_cast<LogCaptureList**>(MemAlloc(&gHeapBase, grown * sizeof(LogCaptureList*), true));
            if (!moved) return;  // reported by the allocator; the entry is lost
            std::memcpy(moved, entries, count * sizeof(LogCaptureList*));
            if (entries != inlineEntries) MemFree(&gHeapBase, entries);
            entries = moved;
            capacity = grown;
        }
        entries[count++] = list;
    }

    LogCaptureList* Pop() { return count ? entries[--count] : nullptr; }
    LogCaptureList* Top() const { return count ? entries[count - 1] : nullptr; }
};

thread_local CaptureStack tCaptures;

// Splits a text at its escaped line breaks; each line repeats the text's
// "<channel> [<level>]: " prefix and is cut to the line buffer.
void WriteSplit(const char* text) {
    const char* prefixEnd = std::strstr(text, "]: ");
    if (!prefixEnd) {
        EmitLine(text);
        return;
    }
    const size_t prefixLen = static_cast<size_t>(prefixEnd + 3 - text);
    const char* piece = text + prefixLen;
    for (;;) {
        const char* brk = std::strstr(piece, "\\n");
        const bool last = brk == nullptr;
        const size_t pieceLen = last ? std::strlen(piece) : static_cast<size_t>(brk - piece);
        const size_t lineFeed = last ? 0 : 1;
        char line[kSplitLineSize];
        size_t room = kSplitLineSize - 1 - lineFeed;
        size_t n = prefixLen < room ? prefixLen : room;
        std::memcpy(line, text, n);
        room -= n;
        const size_t take = pieceLen < room ? pieceLen : room;
        std::memcpy(line + n, piece, take);
        n += take;
        if (!last) line[n++] = '\n';
        line[n] = 0;
        EmitLine(line);
        if (last) break;
        piece = brk + 2;
    }
}

}  // namespace

const char* GetLogLevelName(int32 level) {
    return static_cast<uint32>(level) < kLogLevelCount ? kLevelNames[level] : kLevelNames[kLogDebug];
}

int32 FindLogLevel(const char* name) {
    if (!name) return -1;
    for (int32 i = 0; i < kLogLevelCount; ++i)
        if (EqualsNoCase(kLevelNames[i], name)) return i;
    return -1;
}

// ---------------------------------------------------------------------------
// Channels

namespace {

// A message in progress: the channel, its level and the text so far.
struct PendingMessage {
    const LogChannel* channel = nullptr;
    int32 level = kLogInfo;
    StringStream line;
};

// The messages in progress on one thread, one slot per channel in use; a
// slot whose text has been handed on can be taken by another channel.
struct ThreadMessages {
    static constexpr uint32 kSlots = 8;
    PendingMessage slots[kSlots];
    uint32 nextEviction = 0;

    PendingMessage* Find(const LogChannel* channel) {
        for (PendingMessage& m : slots)
            if (m.channel == channel) return &m;
        return nullptr;
    }

    PendingMessage* Acquire(const LogChannel* channel) {
        if (PendingMessage* m = Find(channel)) return m;
        PendingMessage* slot = nullptr;
        for (PendingMessage& m : slots) {
            if (!m.channel || m.line.mLength == 0) {
                slot = &m;
                break;
            }
        }
        if (!slot) {
            // Every slot holds unfinished text: the oldest unfinished text is lost.
            slot = &slots[nextEviction];
            nextEviction = (nextEviction + 1) % kSlots;
        }
        slot->channel = channel;
        slot->line.Resize(0);
        return slot;
    }
};

// Set when the thread's table has been destroyed (thread or process exit);
// trivially destructible, so it stays readable while destructors still log.
thread_local bool tMessagesGone = false;

struct ThreadMessagesOwner {
    ThreadMessages table;
    ~ThreadMessagesOwner() { tMessagesGone = true; }
};
thread_local ThreadMessagesOwner tMessagesOwner;

// Messages written after the calling thread's table was destroyed (from
// destructors at exit) share one table that is never destroyed.
ThreadMessages& ExitMessages() {
    alignas(ThreadMessages) static unsigned char storage[sizeof(ThreadMessages)];
    static ThreadMessages* table = new (storage) ThreadMessages;
    return *table;
}

ThreadMessages& Messages() { return tMessagesGone ? ExitMessages() : tMessagesOwner.table; }

void AppendPrefix(StringStream& line, const char* name, int32 level) {
    if (gTimeStamps) {
        char stamp[48];
        line.Write(stamp, FormatString(stamp, sizeof(stamp), "%0.3f ", GetLogClockSeconds()));
    }
    line << name << " [" << GetLogLevelName(level) << "]: ";
}

}  // namespace

LogChannel::LogChannel(const char* name) : mName(name ? name : ""), mFilterLevel(gDefaultFilter), mNext(gChannels) {
    gChannels = this;
}

LogChannel::~LogChannel() {
    if (PendingMessage* m = Messages().Find(this)) {
        m->channel = nullptr;
        m->line.Resize(0);
    }
    for (LogChannel** link = &gChannels; *link; link = &(*link)->mNext) {
        if (*link == this) {
            *link = mNext;
            break;
        }
    }
}

StringStream* LogChannel::WritableLine() {
    PendingMessage* m = Messages().Find(this);
    return m && Passes(m->level) ? &m->line : nullptr;
}

const char* LogChannel::PendingText() const {
    PendingMessage* m = Messages().Find(this);
    return m ? m->line.CStr() : "";
}

LogChannel& LogChannel::Begin(int32 level) {
    PendingMessage* m = Messages().Acquire(this);
    m->level = level;
    if (Passes(level)) AppendPrefix(m->line, mName, level);
    return *this;
}

LogChannel& LogChannel::operator<<(const char* text) {
    if (!text) return *this;
    PendingMessage* m = Messages().Find(this);
    if (!m || !Passes(m->level)) return *this;
    m->line << text;
    if (std::strchr(text, '\n')) {
        LogWrite(m->level, m->line.CStr());
        m->line.Resize(0);
    }
    return *this;
}

void LogChannel::Print(int32 level, const char* format, ...) {
    if (!Passes(level) || !format) return;
    StringStream line;
    AppendPrefix(line, mName, level);
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    const int needed = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (needed > 0) {
        const uint32 start = line.mLength;
        line.Resize(start + static_cast<uint32>(needed));
        std::vsnprintf(line.mData + start, static_cast<size_t>(needed) + 1, format, args);
    }
    va_end(args);
    line << "\n";
    LogWrite(level, line.CStr());
}

LogChannel* GetLogChannels() { return gChannels; }

LogChannel* FindLogChannel(const char* name) {
    if (!name) return nullptr;
    for (LogChannel* c = gChannels; c; c = c->mNext)
        if (EqualsNoCase(c->mName, name)) return c;
    return nullptr;
}

// ---------------------------------------------------------------------------
// Sink

void LogWrite(int32 level, const char* text) {
    if (!text) return;
    if (std::strstr(text, "\\n") && std::strncmp(text, kAssertMark, sizeof(kAssertMark) - 1) != 0)
        WriteSplit(text);
    else
        EmitLine(text);

    if (level == kLogError || level == kLogWarning) {
        if (LogCaptureList* list = tCaptures.Top()) list->Add(text);
    }
}

// ---------------------------------------------------------------------------
// Filters

bool SetLoggingFilter(const char* channel, int32 level) {
    if (level < 0 || level >= kLogLevelCount) return false;
    if (!channel) {
        gDefaultFilter = level;
        for (LogChannel* c = gChannels; c; c = c->mNext) c->mFilterLevel = level;
        return true;
    }
    LogChannel* c = FindLogChannel(channel);
    if (!c) return false;
    c->mFilterLevel = kLogDebug;
    c->Begin(kLogInfo) << "Set logging filter to [" << GetLogLevelName(level) << "]\n";
    c->mFilterLevel = level;
    return true;
}

bool SetLoggingFilterByName(const char* channel, const String& levelName) {
    const int32 level = FindLogLevel(levelName.CStr());
    if (level < 0) return false;
    return SetLoggingFilter(channel, level);
}

int32 GetDefaultLoggingFilter() { return gDefaultFilter; }

void SetLogTimeStamps(bool on) { gTimeStamps = on; }
bool GetLogTimeStamps() { return gTimeStamps; }

void StartLogClock() {
    gClockStart.store(Platform::QueryPerformanceCounter(), std::memory_order_relaxed);
    gClockRunning.store(true, std::memory_order_release);
}

void StopLogClock() { gClockRunning.store(false, std::memory_order_release); }

double GetLogClockSeconds() {
    if (!gClockRunning.load(std::memory_order_acquire)) return 0.0;
    const int64 ticks = Platform::QueryPerformanceCounter() - gClockStart.load(std::memory_order_relaxed);
    return static_cast<double>(ticks) / static_cast<double>(Platform::kPerfFrequency);
}

// ---------------------------------------------------------------------------
// Output

void LogOutputStandardError(const char* line) {
    std::fputs(line, stderr);
    std::fflush(stderr);
}

void LogOutputDiscard(const char*) {}

void SetLogOutput(LogOutputFn fn) { gOutput.store(fn ? fn : &LogOutputStandardError, std::memory_order_release); }

LogOutputFn GetLogOutput() { return gOutput.load(std::memory_order_acquire); }

bool AddLogSink(LogSinkFn fn, void* context) {
    if (!fn) return false;
    std::lock_guard<std::recursive_mutex> guard(OutputLock());
    for (Sink& sink : gSinks) {
        if (!sink.fn) {
            sink.fn = fn;
            sink.context = context;
            return true;
        }
    }
    return false;
}

void RemoveLogSink(LogSinkFn fn, void* context) {
    std::lock_guard<std::recursive_mutex> guard(OutputLock());
    for (Sink& sink : gSinks) {
        if (sink.fn == fn && sink.context == context) {
            sink.fn = nullptr;
            sink.context = nullptr;
            return;
        }
    }
}

// ---------------------------------------------------------------------------
// Capture lists

LogCaptureList::~LogCaptureList() {
    Clear();
    if (mItems) MemFree(&gHeapBase, mItems);
}

void LogCaptureList::Add(const char* text) {
    if (mCount == mCapacity) {
        const uint32 grown = mCapacity ? mCapacity * 2 : 4;
        auto* items = static_cast<String*>(MemAlloc(&gHeapBase, grown * sizeof(String), true));
        if (!items) return;  // reported by the allocator; the text is not kept
        for (uint32 i = 0; i < mCount; ++i) {
            new (&items[i]) String(static_cast<String&&>(mItems[i]));
            mItems[i].~String();
        }
        if (mItems) MemFree(&gHeapBase, mItems);
        mItems = items;
        mCapacity = grown;
    }
    new (&mItems[mCount]) String(text);
    ++mCount;
}

void LogCaptureList::Clear() {
    DestroyStrings(mItems, mItems + mCount);
    mCount = 0;
}

void PushLogCapture(LogCaptureList* list) { tCaptures.Push(list); }
void PushNoLogCapture() { tCaptures.Push(nullptr); }
LogCaptureList* PopLogCapture() { return tCaptures.Pop(); }
void DropLogCapture() { tCaptures.Pop(); }
