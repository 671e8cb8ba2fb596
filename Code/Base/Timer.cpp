// Timers and clocks: stopwatches, deadlines and game timers over the
// performance counter, with replaceable clock sources.
#include "Base/Timer.h"

#include "Base/Math/MathTypes.h"
#include "Base/Platform/Clock.h"
#include "Base/Platform/CpuTime.h"
#include "Base/Platform/Thread.h"
#include "Base/Random.h"

#include <atomic>
#include <cfloat>

namespace {

constexpr double kFrequency = double(Platform::kPerfFrequency);
constexpr double kPeriod = 1.0 / kFrequency;
constexpr double kInt64Limit = 9223372036854775808.0;  // 2^63

std::atomic<TimerClockSource*> sSource{nullptr};
uint32 sTimerPeriod = 0;

// now + ticks, saturating: past the top is "never" (all ones), and a result
// below 0 becomes 0 so that it compares as already passed.
int64 AddToCounter(int64 now, int64 ticks) {
    int64 sum;
    if (__builtin_add_overflow(now, ticks, &sum)) return ticks > 0 ? Deadline::kNever : 0;
    if (sum < 0) return 0;
    return sum;
}

}  // namespace

// ---------------------------------------------------------------------------
// Clock sources

TimerClockSource* SetTimerClockSource(TimerClockSource* source) {
    return sSource.exchange(source, std::memory_order_acq_rel);
}

int64 GetTimerCounter() {
    TimerClockSource* source = sSource.load(std::memory_order_relaxed);
    return source ? source->Counter() : Platform::QueryPerformanceCounter();
}

uint32 GetTimerMilliseconds() {
    TimerClockSource* source = sSource.load(std::memory_order_relaxed);
    return source ? source->Milliseconds() : Platform::GetTickCount();
}

int64 GetProcessCpuTime() {
    TimerClockSource* source = sSource.load(std::memory_order_relaxed);
    return source ? source->ProcessTime() : Platform::GetProcessCpuTime();
}

double GetTimerFrequency() { return kFrequency; }
double GetTimerPeriod() { return kPeriod; }

double TicksToSeconds(int64 ticks) { return double(uint64(ticks)) * kPeriod; }

int64 SecondsToTicks(double seconds) {
    const double ticks = kFrequency * seconds;
    if (!(ticks < kInt64Limit)) return -1;  // too large, or NaN
    if (ticks <= -kInt64Limit) return INT64_MIN;
    return int64(ticks);
}

void RaiseTimerResolution() {
    // The system timer already has a fine resolution here; remember the period
    // that was asked for so that RestoreTimerResolution pairs with it.
    sTimerPeriod = 1;
}

void RestoreTimerResolution() { sTimerPeriod = 0; }

uint32 GetTimerResolutionPeriod() { return sTimerPeriod; }

// ---------------------------------------------------------------------------
// Stopwatch

Stopwatch::Stopwatch(float seconds) {
    mTicks = !(seconds < FLT_MAX) ? kInfinite : SecondsToTicks(double(seconds));
}

Stopwatch Stopwatch::FromSeconds(float seconds) { return FromTicks(SecondsToTicks(double(seconds))); }

void Stopwatch::Start() {
    mTicks -= GetTimerCounter();
    mRunning = true;
}

void Stopwatch::Stop() {
    mTicks += GetTimerCounter();
    mRunning = false;
}

void Stopwatch::Reset() { mTicks = mRunning ? -GetTimerCounter() : 0; }

int64 Stopwatch::GetTicks() const { return mRunning ? mTicks + GetTimerCounter() : mTicks; }

double Stopwatch::GetSeconds() const { return TicksToSeconds(GetTicks()); }

bool Stopwatch::operator<(const Stopwatch& other) const {
    return uint64(GetTicks()) < uint64(other.GetTicks());
}

// ---------------------------------------------------------------------------
// Deadline

Deadline::Deadline(float seconds) {
    if (!(seconds < FLT_MAX)) return;  // never
    const int64 ticks = SecondsToTicks(double(seconds));
    if (ticks == -1 && seconds > 0.0f) return;  // beyond the counter's range
    mTicks = AddToCounter(GetTimerCounter(), ticks);
}

Deadline::Deadline(const Stopwatch& duration) {
    const int64 ticks = duration.GetTicks();
    if (ticks == Stopwatch::kInfinite) return;  // never
    mTicks = AddToCounter(GetTimerCounter(), ticks);
}

bool Deadline::HasPassed() const {
    if (mTicks == kNever) return false;
    return uint64(GetTimerCounter()) >= uint64(mTicks);
}

double Deadline::GetSecondsPast() const {
    if (mTicks == kNever) return 0.0;
    return double(GetTimerCounter() - mTicks) * kPeriod;
}

double Deadline::GetSecondsLeft() const {
    const double past = GetSecondsPast();
    return past < 0.0 ? -past : 0.0;
}

// ---------------------------------------------------------------------------
// CheckedStopwatch

void CheckedStopwatch::Start() {
    mRunning = true;
    mMilliseconds = int32(uint32(mMilliseconds) - GetTimerMilliseconds());
    mClock.Start();
}

void CheckedStopwatch::Stop() {
    mRunning = false;
    mMilliseconds = int32(uint32(mMilliseconds) + GetTimerMilliseconds());
    mClock.Stop();
}

void CheckedStopwatch::Reset() {
    if (mRunning) {
        mMilliseconds = int32(0u - GetTimerMilliseconds());
        mClock.Reset();
    } else {
        mMilliseconds = 0;
        mClock = Stopwatch();
    }
}

Stopwatch CheckedStopwatch::GetElapsed() const {
    if (mRunning) {
        CheckedStopwatch copy = *this;
        copy.mMilliseconds = int32(uint32(copy.mMilliseconds) + GetTimerMilliseconds());
        copy.mClock.mTicks += GetTimerCounter();
        copy.mClock.mRunning = false;
        copy.mRunning = false;
        return copy.GetElapsed();
    }
    const uint64 msTicks = uint64(uint32(mMilliseconds)) * uint64(uint32(Platform::kPerfFrequency)) / 1000u;
    const int64 threshold = int64(kFrequency * 0.002);
    const int64 diff = mClock.mTicks - int64(msTicks);
    if (diff >= threshold || diff <= -threshold) return Stopwatch::FromTicks(int64(msTicks));
    return Stopwatch::FromTicks(mClock.mTicks);
}

double CheckedStopwatch::GetSeconds() const { return GetElapsed().GetSeconds(); }

// ---------------------------------------------------------------------------
// CpuStopwatch

void CpuStopwatch::Start() {
    mRunning = true;
    mTime -= GetProcessCpuTime();
}

void CpuStopwatch::Stop() {
    mRunning = false;
    mTime += GetProcessCpuTime();
}

double CpuStopwatch::GetSeconds() const {
    const uint32 processors = Platform::GetProcessorCount();
    return double(mTime) * 1e-7 / double(processors ? processors : 1);
}

// ---------------------------------------------------------------------------
// Game timers

void CountdownTimer::StartRandom(float minSeconds, float maxSeconds) {
    mTimeLeft = RandomRange(minSeconds, maxSeconds);
    mActive = true;
}

void CountdownTimer::StartRandom(const Range& range) { StartRandom(range.minValue, range.maxValue); }

void ExpiryTimer::StartRandom(float minSeconds, float maxSeconds) {
    mActive = true;
    mExpiry = mNow + RandomRange(minSeconds, maxSeconds);
}

void ExpiryTimer::StartRandom(const Range& range) { StartRandom(range.minValue, range.maxValue); }

// ---------------------------------------------------------------------------
// FakeTimerClock

FakeTimerClock::FakeTimerClock() : mCounter(1000 * Platform::kPerfFrequency) {
    mPrevious = SetTimerClockSource(this);
}

FakeTimerClock::~FakeTimerClock() { SetTimerClockSource(mPrevious); }

void FakeTimerClock::AdvanceTicks(int64 ticks) { mCounter += ticks; }

void FakeTimerClock::AdvanceSeconds(double seconds) { mCounter += SecondsToTicks(seconds); }

void FakeTimerClock::AdvanceCounterOnly(int64 ticks) {
    mCounter += ticks;
    mMsOffsetTicks -= ticks;
}

void FakeTimerClock::AdvanceMillisecondsOnly(int64 milliseconds) {
    mMsOffsetTicks += milliseconds * (Platform::kPerfFrequency / 1000);
}

uint32 FakeTimerClock::Milliseconds() {
    return uint32(uint64(mCounter + mMsOffsetTicks) / uint64(Platform::kPerfFrequency / 1000));
}
