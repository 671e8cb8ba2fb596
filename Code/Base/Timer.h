#pragma once
// Timers and clocks. Every stopwatch and deadline keeps performance-counter
// ticks (10 MHz) in a 64-bit integer and converts to seconds only when asked.
//
// The clock sources can be replaced (TimerClockSource / FakeTimerClock) so
// that code built on timers can be tested without waiting on the real clock.
#include <type_traits>

#include "Base/Types.h"

struct Range;

// ---------------------------------------------------------------------------
// Clock sources

class TimerClockSource {
public:
    virtual ~TimerClockSource() = default;
    virtual int64 Counter() = 0;        // performance counter, GetTimerFrequency() ticks per second
    virtual uint32 Milliseconds() = 0;  // millisecond clock, wraps at 2^32
    virtual int64 ProcessTime() = 0;    // CPU time of the process (kernel + user), 100 ns units
};

// Installs a clock source for the whole process and returns the previous one
// (null: the system clocks). Install before the timers are used; not
// synchronised with readers on other threads.
TimerClockSource* SetTimerClockSource(TimerClockSource* source);

int64 GetTimerCounter();       // performance counter now
uint32 GetTimerMilliseconds(); // millisecond clock now
int64 GetProcessCpuTime();     // process CPU time now, 100 ns units

double GetTimerFrequency();    // counter ticks per second
double GetTimerPeriod();       // seconds per tick (the reciprocal)

// Unsigned tick count to seconds (the top bit counts as 2^63).
double TicksToSeconds(int64 ticks);
// Seconds to ticks, truncated toward zero; values beyond the 64-bit range (or
// a NaN) give all ones, very negative ones the smallest value.
int64 SecondsToTicks(double seconds);

// Raise / restore the system timer resolution for the run. The process entry
// calls RaiseTimerResolution once. On this platform timers already run at a
// fine resolution, so only the requested period is remembered.
void RaiseTimerResolution();
void RestoreTimerResolution();
uint32 GetTimerResolutionPeriod();  // milliseconds, 0 when not raised

// ---------------------------------------------------------------------------
// Stopwatch: elapsed ticks; a stopped Stopwatch also serves as a duration.

class Stopwatch {
public:
    static constexpr int64 kInfinite = -1;  // all ones

    Stopwatch() = default;
    // A stopped duration of the given seconds; FLT_MAX or more (or a NaN) is infinite.
    explicit Stopwatch(float seconds);
    // Stopwatch(true) runs from its construction (elapsed 0 at that moment);
    // Stopwatch(false) is a stopped one at 0. Only a bool picks this form, so
    // a number always means seconds.
    template <class B, std::enable_if_t<std::is_same_v<B, bool>, int> = 0>
    explicit Stopwatch(B start) {
        if (start) Start();
    }
    static Stopwatch FromSeconds(float seconds);  // as above, without the FLT_MAX test
    static Stopwatch FromTicks(int64 ticks) {
        Stopwatch s;
        s.mTicks = ticks;
        return s;
    }
    static Stopwatch Infinite() { return FromTicks(kInfinite); }

    void Start();  // callers pair Start with Stop
    void Stop();
    void Reset();  // elapsed back to 0, keeping the running state

    int64 GetTicks() const;
    double GetSeconds() const;
    void SetTicks(int64 ticks) { mTicks = ticks; }
    bool IsRunning() const { return mRunning; }
    bool IsInfinite() const { return !mRunning && mTicks == kInfinite; }

    // Elapsed ticks compared as unsigned numbers (so infinite is the largest).
    bool operator<(const Stopwatch& other) const;

    int64 mTicks = 0;  // stopped: elapsed; running: elapsed - counter at the last start
    bool mRunning = false;
};

// ---------------------------------------------------------------------------
// Deadline: an absolute counter value; all ones means never.

class Deadline {
public:
    static constexpr int64 kNever = -1;

    Deadline() = default;  // never
    explicit Deadline(float seconds);               // now + seconds; FLT_MAX or more is never
    explicit Deadline(const Stopwatch& duration);   // now + its elapsed ticks; infinite is never
    static Deadline Never() { return Deadline(); }
    static Deadline AtTicks(int64 ticks) {
        Deadline d;
        d.mTicks = ticks;
        return d;
    }

    bool IsNever() const { return mTicks == kNever; }
    bool HasPassed() const;
    // Seconds since the deadline: negative while it lies ahead; 0 for never.
    double GetSecondsPast() const;
    // max(0, seconds left); 0 for never as well (check IsNever first).
    double GetSecondsLeft() const;

    int64 mTicks = kNever;
};

// ---------------------------------------------------------------------------
// CheckedStopwatch: a Stopwatch checked against the millisecond clock. When the
// two disagree by 2 ms or more (a counter that jumped), the millisecond
// clock's time is reported.

class CheckedStopwatch {
public:
    CheckedStopwatch() = default;

    void Start();
    void Stop();
    void Reset();  // elapsed back to 0 on both clocks, keeping the running state
    Stopwatch GetElapsed() const;  // a stopped Stopwatch
    double GetSeconds() const;
    bool IsRunning() const { return mRunning; }

    Stopwatch mClock;
    int32 mMilliseconds = 0;  // stopped: elapsed ms; running: elapsed - clock at start (mod 2^32)
    bool mRunning = false;
};

// ---------------------------------------------------------------------------
// CpuStopwatch: CPU time of the process, in 100 ns units.

class CpuStopwatch {
public:
    CpuStopwatch() = default;

    void Start();
    void Stop();
    // CPU seconds per processor of a stopped CpuStopwatch.
    double GetSeconds() const;
    bool IsRunning() const { return mRunning; }

    int64 mTime = 0;
    bool mRunning = false;
};

// ---------------------------------------------------------------------------
// Game timers.

// Seconds left, lowered by the caller's time step. Stays expired (and active)
// until stopped or started again.
class CountdownTimer {
public:
    CountdownTimer() = default;

    void Start(float seconds) {
        mActive = true;
        mTimeLeft = seconds;
    }
    void StartRandom(float minSeconds, float maxSeconds);
    void StartRandom(const Range& range);
    void Stop() {
        mActive = false;
        mTimeLeft = 0.0f;
    }
    void Tick(float step) {
        if (mActive) mTimeLeft -= step;
    }
    bool IsExpired() const { return mActive && mTimeLeft <= 0.0f; }
    bool IsActive() const { return mActive; }
    float GetTimeLeft() const { return mTimeLeft; }

    float mTimeLeft = 0.0f;
    bool mActive = false;
};

// An expiry time against a clock value in seconds that the owner supplies
// with SetNow before using the timer. HasExpired does not consult mActive: a
// stopped timer counts as expired once the clock is above 0.
class ExpiryTimer {
public:
    ExpiryTimer() = default;

    void Stop() {
        mExpiry = 0.0;
        mActive = false;
    }
    void SetNow(double now) { mNow = now; }
    void Start(float seconds) {
        mActive = true;
        mExpiry = mNow + seconds;
    }
    void StartRandom(float minSeconds, float maxSeconds);
    void StartRandom(const Range& range);
    bool HasExpired() const { return mNow > mExpiry; }
    bool IsActive() const { return mActive; }

    double mNow = 0.0;
    double mExpiry = 0.0;
    bool mActive = false;
};

// ---------------------------------------------------------------------------
// FakeTimerClock: while alive, replaces the clock sources with values that move
// only when told to. The counter and the millisecond clock move together
// unless one is advanced alone.

class FakeTimerClock : public TimerClockSource {
public:
    FakeTimerClock();   // installs itself
    ~FakeTimerClock() override;  // restores the previous source

    void AdvanceTicks(int64 ticks);        // counter and milliseconds together
    void AdvanceSeconds(double seconds);   // counter and milliseconds together
    void AdvanceCounterOnly(int64 ticks);  // the counter runs ahead of the millisecond clock
    void AdvanceMillisecondsOnly(int64 milliseconds);
    void AdvanceCpu(int64 units100ns) { mCpuTime += units100ns; }

    int64 Counter() override { return mCounter; }
    uint32 Milliseconds() override;
    int64 ProcessTime() override { return mCpuTime; }

    FakeTimerClock(const FakeTimerClock&) = delete;
    FakeTimerClock& operator=(const FakeTimerClock&) = delete;

private:
    TimerClockSource* mPrevious;
    int64 mCounter;
    int64 mMsOffsetTicks = 0;  // added to the counter when deriving milliseconds
    int64 mCpuTime = 0;
};
