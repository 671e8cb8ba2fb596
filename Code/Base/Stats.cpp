#include "Base/Stats.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <new>

#include "Base/Format.h"
#include "Base/Log.h"
#include "Base/Memory.h"
#include "Base/TextUtil.h"

namespace {

// Constant-initialised, so statistics constructed by any static initialiser
// find it in a defined state.
StatsMgr* gStatsMgr = nullptr;

template <class T, class... Args>
T* NewOnBaseHeap(Args&&... args) {
    void* block = MemAllocAligned(&gHeapBase, alignof(T) < 16 ? 16 : alignof(T), sizeof(T), true);
    return ::new (block) T(static_cast<Args&&>(args)...);
}

template <class T>
void DeleteOnBaseHeap(T* object) {
    if (!object) return;
    object->~T();
    MemFree(&gHeapBase, object);
}

char* CopyText(const char* text) {
    const size_t n = std::strlen(text);
    char* copy = static_cast<char*>(MemAlloc(&gHeapBase, n + 1, true));
    std::memcpy(copy, text, n + 1);
    return copy;
}

bool IsWhiteSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Remaining room of a buffer that has `used` bytes of text in it.
uint32 Room(uint32 size, uint32 used) { return used < size ? size - used : 0; }

// "%02d:%02d:%02d:%02d" (days, hours, minutes, seconds) of a tick count.
uint32 FormatDuration(char* buf, uint32 size, int64 ticks) {
    const uint64 frequency = uint64(GetTimerFrequency());
    const uint64 totalSeconds = uint64(ticks) / frequency;
    const uint64 days = totalSeconds / 86400;
    const uint64 hours = totalSeconds % 86400 / 3600;
    const uint64 minutes = totalSeconds % 3600 / 60;
    const uint64 seconds = totalSeconds % 60;
    return FormatString(buf, size, "%02d:%02d:%02d:%02d", int32(days), int32(hours), int32(minutes), int32(seconds));
}

// value / reference * 100; 0 before there is a reference figure.
double Percent(double value, double reference) { return reference > 0.0 ? value / reference * 100.0 : 0.0; }

uint32 WriteNothing(char* buf, uint32 size) {
    if (size) buf[0] = 0;
    return 0;
}

bool StatLess(const Stat* a, const Stat* b) {
    if (a->GetOrder() != b->GetOrder()) return a->GetOrder() < b->GetOrder();
    return std::strcmp(a->GetName(), b->GetName()) < 0;
}

bool GroupLess(const StatGroup* a, const StatGroup* b) {
    if (a->GetOrder() != b->GetOrder()) return uint32(a->GetOrder()) < uint32(b->GetOrder());
    return std::strcmp(a->GetName(), b->GetName()) < 0;
}

bool GraphLess(const Stat* a, const Stat* b) {
    const int32 unit = std::strcmp(a->GetUnit(), b->GetUnit());
    if (unit != 0) return unit < 0;
    return StatLess(a, b);
}

}  // namespace

// The built-in frame statistics. Their orders are moved ahead of every other
// statistic of their groups by StatsMgr::Start.
static StatTimer sFrameTime("Frame", "Time", "ms", kStatWindowReciprocal | kStatResetEachSample, 0, true);
static StatCounter sFrameRate("Frame", "Rate", "fps", kStatWindowReciprocal | kStatResetEachSample, 2, true);
static StatTimer sCurFrameTime("CurFrame", "Time", "ms", kStatLogged | kStatResetEachSample, 0, true);
static StatCounter sCurFrameRate("CurFrame", "Rate", "fps", kStatResetEachSample, 2, true);

StatTimer& GetFrameTimeStat() { return sFrameTime; }
StatCounter& GetFrameRateStat() { return sFrameRate; }
StatTimer& GetCurFrameTimeStat() { return sCurFrameTime; }
StatCounter& GetCurFrameRateStat() { return sCurFrameRate; }

StatsMgr* GetStatsMgr() { return gStatsMgr; }

// ---------------------------------------------------------------------------
// Stat

Stat::Stat(const char* groupName, const char* name, const char* unit, uint32 flags, int32 order, bool graphable)
    : mName(name ? name : ""),
      mGroupName(groupName),
      mUnit(unit ? unit : ""),
      mOrder(order),
      mVisible((flags & kStatHidden) == 0),
      mGraphable(graphable),
      mHistoryMin(FLT_MAX),
      mHistoryMax(-FLT_MAX),
      mFlags(flags) {
    if (flags & kStatOwnName) mName = CopyText(mName);
    if (flags & (kStatWindowMean | kStatWindowReciprocal)) {
        mWindow = static_cast<float*>(MemAlloc(&gHeapBase, kStatWindowSize * sizeof(float), true));
        std::memset(mWindow, 0, kStatWindowSize * sizeof(float));
    }
    if (groupName) {
        if (!gStatsMgr) gStatsMgr = NewOnBaseHeap<StatsMgr>();
        gStatsMgr->AddStat(this, groupName);
    }
}

Stat::~Stat() {
    if (gStatsMgr && gStatsMgr->RemoveStat(this)) {
        DeleteOnBaseHeap(gStatsMgr);
        gStatsMgr = nullptr;
    }
    if (mFlags & kStatOwnName) MemFree(&gHeapBase, const_cast<char*>(mName));
    if (mWindow) MemFree(&gHeapBase, mWindow);
    if (mHistory) MemFree(&gHeapBase, mHistory);
}

void Stat::Sample(float) {}

void Stat::Reset() {
    mHistoryCount = 0;
    mHistoryIndex = 0;
    mHistoryMin = FLT_MAX;
    mHistoryMax = -FLT_MAX;
    if (mWindow) {
        std::memset(mWindow, 0, kStatWindowSize * sizeof(float));
        mWindowIndex = 0;
        mWindowCount = 0;
        mWindowSum = 0.0f;
        mWindowSumSquares = 0.0f;
    }
}

uint32 Stat::GetText(char* buf, uint32 size) const { return WriteNothing(buf, size); }

bool Stat::IsVisible() const { return mVisible; }

void Stat::EnableGraph(bool on) {
    if (on) {
        if (!mHistory) mHistory = static_cast<float*>(MemAlloc(&gHeapBase, kStatHistorySize * sizeof(float), true));
        mHistoryCount = 0;
        mHistoryIndex = 0;
        mHistoryMin = FLT_MAX;
        mHistoryMax = -FLT_MAX;
    } else if (mHistory) {
        MemFree(&gHeapBase, mHistory);
        mHistory = nullptr;
        mHistoryCount = 0;
        mHistoryIndex = 0;
    }
    mGraphing = on;
}

StatHistory Stat::GetHistory() const { return {mHistory, mHistoryCount, mHistoryIndex, mHistoryMin, mHistoryMax}; }

float Stat::GetWindowMean() const { return mWindowCount ? mWindowSum / float(mWindowCount) : 0.0f; }

void Stat::AddToWindow(float value) {
    if (!mWindow) return;
    if (mWindowCount == kStatWindowSize) {
        const float oldest = mWindow[mWindowIndex];
        mWindowSum -= oldest;
        mWindowSumSquares -= oldest * oldest;
    }
    mWindow[mWindowIndex] = value;
    mWindowSum += value;
    mWindowSumSquares += value * value;
    if (mWindowCount < kStatWindowSize) ++mWindowCount;
    mWindowIndex = (mWindowIndex + 1) % kStatWindowSize;
}

void Stat::AddToHistory(float value) {
    if (!mHistory) return;
    if (mHistoryCount < kStatHistorySize) {
        mHistory[mHistoryCount++] = value;
    } else {
        mHistory[mHistoryIndex] = value;
        mHistoryIndex = (mHistoryIndex + 1) % kStatHistorySize;
    }
    mHistoryMin = std::min(mHistoryMin, value);
    mHistoryMax = std::max(mHistoryMax, value);
}

uint32 Stat::GetEffectiveSampleMode() const {
    if (mFlags & kStatShowPeak) return kStatPeak;
    return gStatsMgr ? gStatsMgr->GetSampleMode() : uint32(kStatCurrent);
}

// ---------------------------------------------------------------------------
// StatTimer

StatTimer::StatTimer(const char* groupName, const char* name, const char* unit, uint32 flags, int32 order,
                     bool graphable)
    : Stat(groupName, name, unit, flags, order, graphable) {}

void StatTimer::Sample(float) {
    const int64 elapsed = mClock.GetTicks();
    mTotal = int64(uint64(mTotal) + uint64(elapsed));
    mSumSquares = int64(uint64(mSumSquares) + uint64(elapsed) * uint64(elapsed));
    ++mSamples;
    const float seconds = float(TicksToSeconds(elapsed));
    AddToWindow(seconds);
    mLast = elapsed;
    if (uint64(elapsed) > uint64(mMax)) mMax = elapsed;
    if (mFlags & kStatResetEachSample) mClock.Reset();
    if (mGraphing) AddToHistory(seconds);
}

void StatTimer::Reset() {
    Stat::Reset();
    mTotal = 0;
    mSumSquares = 0;
    mSamples = 0;
    mMax = mLast;
}

double StatTimer::GetCurrentSeconds() const {
    if (mWindow) return GetWindowMean();
    return TicksToSeconds(mLast);
}

double StatTimer::GetMeanSeconds() const {
    if (mSamples <= 0) return 0.0;
    return TicksToSeconds(int64(uint64(mTotal) / uint64(mSamples)));
}

double StatTimer::GetDeviationSeconds() const {
    if (mSamples <= 0) return 0.0;
    const double mean = double(uint64(mTotal) / uint64(mSamples));
    const double variance = double(uint64(mSumSquares)) / double(mSamples) - mean * mean;
    const double deviation = std::sqrt(std::fabs(variance));
    if (deviation < 1e-6) return 0.0;
    return deviation * GetTimerPeriod();
}

double StatTimer::GetPeakSeconds() const { return TicksToSeconds(mMax); }

double StatTimer::GetTotalSeconds() const { return TicksToSeconds(mTotal); }

uint32 StatTimer::GetText(char* buf, uint32 size) const {
    if (mSamples == 0) return FormatString(buf, size, "No data.");
    if (mFlags & kStatDuration) return FormatDuration(buf, size, mLast);

    const uint32 mode = GetEffectiveSampleMode();
    const int32 clock = gStatsMgr ? gStatsMgr->GetClockMode() : int32(kStatMilliseconds);
    const StatsMgr* mgr = gStatsMgr;
    if (clock == kStatMilliseconds) {
        switch (mode) {
            case kStatCurrent: {
                const double current = GetCurrentSeconds();
                if (current >= 5.0) return FormatDuration(buf, size, SecondsToTicks(current));
                return FormatString(buf, size, "%.1f%s", current * 1000.0, mUnit);
            }
            case kStatAverage:
                return FormatString(buf, size, "%.1f%s [%.1f]", GetMeanSeconds() * 1000.0, mUnit,
                                    GetDeviationSeconds() * 1000.0);
            case kStatPeak:
                return FormatString(buf, size, "%.1f%s", GetPeakSeconds() * 1000.0, mUnit);
            case kStatTotal:
                return FormatString(buf, size, "%.1f%s", GetTotalSeconds() * 1000.0, mUnit);
            default:
                return WriteNothing(buf, size);
        }
    }
    if (clock == kStatPercentage && mgr) {
        switch (mode) {
            case kStatCurrent:
                return FormatString(buf, size, "%.1f%%", Percent(GetCurrentSeconds(), mgr->GetLastFrameSeconds()));
            case kStatAverage: {
                const double average = mgr->GetAverageFrameSeconds();
                return FormatString(buf, size, "%.1f%% [%.1f]", Percent(GetMeanSeconds(), average),
                                    Percent(GetDeviationSeconds(), average));
            }
            case kStatPeak:
                return FormatString(buf, size, "%.1f%%", Percent(GetPeakSeconds(), mgr->GetLongestFrameSeconds()));
            case kStatTotal:
                return FormatString(buf, size, "%.1f%%", Percent(GetTotalSeconds(), mgr->GetTotalSeconds()));
            default:
                return WriteNothing(buf, size);
        }
    }
    return WriteNothing(buf, size);
}

// ---------------------------------------------------------------------------
// StatCounter

StatCounter::StatCounter(const char* groupName, const char* name, const char* unit, uint32 flags, int32 order,
                         bool graphable)
    : Stat(groupName, name, unit, flags, order, graphable) {}

void StatCounter::Sample(float frameRate) {
    float v = mValue;
    if (mFlags & kStatPerSecond) v *= frameRate;
    if (mFlags & kStatWindowReciprocal)
        AddToWindow(std::fabs(v) <= 1e-6f ? 0.0f : 1.0f / v);
    else
        AddToWindow(v);
    mSum += v;
    mSumSquares += double(v) * double(v);
    mSamples += 1.0;
    mLast = v;
    mMax = std::max(mMax, v);
    if (mFlags & (kStatResetEachSample | kStatPerSecond)) mValue = 0.0f;
    if (mGraphing) AddToHistory(v);
}

void StatCounter::Reset() {
    Stat::Reset();
    mSum = 0.0;
    mSumSquares = 0.0;
    mSamples = 0.0;
    mMax = mLast;
}

float StatCounter::GetCurrent() const {
    if (mFlags & kStatWindowReciprocal) {
        const float mean = GetWindowMean();
        return std::fabs(mean) <= 1e-6f ? 0.0f : 1.0f / mean;
    }
    if (mFlags & kStatWindowMean) return GetWindowMean();
    return mLast;
}

double StatCounter::GetMean() const {
    if (std::fabs(mSamples) <= 1e-15) return 0.0;
    return mSum / mSamples;
}

double StatCounter::GetDeviation() const {
    if (std::fabs(mSamples) <= 1e-15) return 0.0;
    const double mean = mSum / mSamples;
    const double deviation = std::sqrt(std::fabs(mSumSquares / mSamples - mean * mean));
    return deviation < 1e-6 ? 0.0 : deviation;
}

double StatCounter::GetModeValue(uint32 mode) const {
    switch (mode) {
        case kStatCurrent: return GetCurrent();
        case kStatAverage: return GetMean();
        case kStatPeak: return mMax;
        case kStatTotal: return mSum;
        default: return 0.0;
    }
}

uint32 StatCounter::GetText(char* buf, uint32 size) const {
    if (mSamples == 0.0) return FormatString(buf, size, "No data.");
    switch (GetEffectiveSampleMode()) {
        case kStatCurrent: return FormatString(buf, size, "%.2f%s", double(GetCurrent()), mUnit);
        case kStatAverage: return FormatString(buf, size, "%.2f%s [%.1f]", GetMean(), mUnit, GetDeviation());
        case kStatPeak: return FormatString(buf, size, "%.2f%s", double(mMax), mUnit);
        case kStatTotal: return FormatString(buf, size, "%.2f%s", mSum, mUnit);
        default: return WriteNothing(buf, size);
    }
}

bool StatCounter::IsVisible() const {
    if (!mVisible) return false;
    if (!(mFlags & kStatHideZero)) return true;
    const uint32 mode = GetEffectiveSampleMode();
    if (mode > kStatTotal) return false;
    return mSamples > 0.0 && GetModeValue(mode) != 0.0;
}

// ---------------------------------------------------------------------------
// StatGroup

StatGroup::StatGroup(const char* name) : mName(CopyText(name ? name : "")) { mStats.Reserve(kStatReservedEntries); }

StatGroup::~StatGroup() { MemFree(&gHeapBase, mName); }

bool StatGroup::AddStat(Stat* stat) {
    for (Stat* other : mStats)
        if (std::strcmp(other->GetName(), stat->GetName()) == 0) return false;
    mStats.PushBack(stat);
    Sort();
    return true;
}

bool StatGroup::RemoveStat(Stat* stat) {
    for (Stat** it = mStats.begin(); it != mStats.end(); ++it) {
        if (*it == stat) {
            mStats.Erase(it);
            return true;
        }
    }
    return false;
}

bool StatGroup::HasGraphable() const {
    for (const Stat* stat : mStats)
        if (stat->IsGraphable()) return true;
    return false;
}

void StatGroup::Sort() { std::sort(mStats.begin(), mStats.end(), StatLess); }

bool StatGroup::IsVisible() const { return mVisible && gStatsMgr && gStatsMgr->IsVisible(); }

Stat* StatGroup::FindStat(const char* name) const {
    for (Stat* stat : mStats)
        if (EqualsNoCase(stat->GetName(), name)) return stat;
    return nullptr;
}

// ---------------------------------------------------------------------------
// StatsMgr

StatsMgr::StatsMgr() { mGroups.Reserve(kStatReservedEntries); }

StatsMgr::~StatsMgr() {
    for (StatGroup* group : mGroups) {
        for (Stat* stat : group->mStats) stat->mGroup = nullptr;
        DeleteOnBaseHeap(group);
    }
}

void StatsMgr::AddStat(Stat* stat, const char* groupName) {
    if (!groupName) return;
    StatGroup* group = FindGroup(groupName);
    if (!group) {
        group = NewOnBaseHeap<StatGroup>(groupName);
        mGroups.PushBack(group);
        SortGroups();
    }
    if (group->AddStat(stat)) stat->mGroup = group;
}

bool StatsMgr::RemoveStat(Stat* stat) {
    for (Stat** it = mGraphing.begin(); it != mGraphing.end(); ++it) {
        if (*it == stat) {
            mGraphing.Erase(it);
            break;
        }
    }
    StatGroup* group = stat->mGroup;
    if (group) {
        group->RemoveStat(stat);
        stat->mGroup = nullptr;
        if (group->mStats.IsEmpty()) {
            for (StatGroup** it = mGroups.begin(); it != mGroups.end(); ++it) {
                if (*it == group) {
                    mGroups.Erase(it);
                    break;
                }
            }
            DeleteOnBaseHeap(group);
        }
    }
    return mGroups.IsEmpty();
}

StatGroup* StatsMgr::FindGroup(const char* name) const {
    if (!name) return nullptr;
    for (StatGroup* group : mGroups)
        if (EqualsNoCase(group->GetName(), name)) return group;
    return nullptr;
}

void StatsMgr::Start() {
    sFrameRate.SetOrder(-9);
    sCurFrameRate.SetOrder(-9);
    sFrameTime.SetOrder(-8);
    sCurFrameTime.SetOrder(-8);
    // Apply the new orders to the lists now rather than at their groups'
    // next addition.
    for (StatGroup* group : mGroups) group->Sort();
}

void StatsMgr::SetGroupOrder(const char* name, int32 order) {
    if (StatGroup* group = FindGroup(name)) {
        group->mOrder = order;
        SortGroups();
    }
}

void StatsMgr::SortGroups() { std::sort(mGroups.begin(), mGroups.end(), GroupLess); }

void StatsMgr::Update(const CheckedStopwatch& frameClock) {
    const double seconds = frameClock.GetSeconds();
    const float rate = seconds > 0.0 ? float(1.0 / seconds) : 0.0f;

    sFrameRate.Set(rate);
    sCurFrameRate.Set(rate);
    const Stopwatch elapsed = frameClock.GetElapsed();
    sFrameTime.GetClock() = elapsed;
    sCurFrameTime.GetClock() = elapsed;

    mLastFrameSeconds = seconds;
    mLongestFrameSeconds = std::max(mLongestFrameSeconds, seconds);
    mAverageFrameSeconds = sCurFrameTime.GetMeanSeconds();
    mTotalSeconds += seconds;
    mFrameRate = rate;

    const float frameRate = seconds > 0.0 ? float(1.0 / seconds) : 1.0f;
    for (StatGroup* group : mGroups)
        for (Stat* stat : group->mStats) stat->Sample(frameRate);

    if (mResetRequested) {
        ResetAll();
        mResetRequested = false;
    }
}

uint32 StatsMgr::GetText(char* buf, uint32 size) const {
    if (size) buf[0] = 0;
    if (!mVisible || size == 0) return 0;

    uint32 used = 0;
    for (const StatGroup* group : mGroups) {
        if (!group->mVisible) continue;
        used += FormatString(buf + used, Room(size, used), "%s:\n", group->GetName());
        for (const Stat* stat : group->mStats) {
            if (!stat->IsVisible()) continue;
            used += FormatString(buf + used, Room(size, used), "  %s: ", stat->GetName());
            if (Room(size, used) > 1) used += stat->GetText(buf + used, Room(size, used));
            used += FormatString(buf + used, Room(size, used), "\n");
        }
    }
    if (used >= size) used = size - 1;
    buf[used] = 0;
    while (used > 0 && IsWhiteSpace(buf[used - 1])) buf[--used] = 0;
    if (used == 0) return SafeStrCopy(buf, size, "[No stats groups enabled]");
    return used;
}

void StatsMgr::SetVisible(bool visible) {
    mVisible = visible;
    if (!visible) return;
    for (const StatGroup* group : mGroups)
        if (group->mVisible) return;
    if (StatGroup* frame = FindGroup("Frame")) frame->mVisible = true;
}

void StatsMgr::SetGroupVisibility(const char* name, bool visible) {
    if (StatGroup* group = FindGroup(name)) group->mVisible = visible;
}

bool StatsMgr::SetGraphing(const char* groupName, const char* statName, bool on) {
    StatGroup* group = FindGroup(groupName);
    Stat* stat = group ? group->FindStat(statName) : nullptr;
    if (!stat) return false;
    stat->EnableGraph(on);
    Stat** found = std::find(mGraphing.begin(), mGraphing.end(), stat);
    if (on) {
        if (found == mGraphing.end()) mGraphing.PushBack(stat);
    } else if (found != mGraphing.end()) {
        mGraphing.Erase(found);
    }
    return true;
}

const StatList& StatsMgr::GetGraphList() {
    std::sort(mGraphing.begin(), mGraphing.end(), GraphLess);
    Stat** first = mGraphing.begin();
    while (first != mGraphing.end()) {
        Stat** last = first;
        float low = FLT_MAX;
        float high = -FLT_MAX;
        for (; last != mGraphing.end() && std::strcmp((*last)->GetUnit(), (*first)->GetUnit()) == 0; ++last) {
            low = std::min(low, (*last)->mHistoryMin);
            high = std::max(high, (*last)->mHistoryMax);
        }
        for (Stat** it = first; it != last; ++it) {
            (*it)->mHistoryMin = low;
            (*it)->mHistoryMax = high;
        }
        first = last;
    }
    return mGraphing;
}

void StatsMgr::ResetAll() {
    for (StatGroup* group : mGroups)
        for (Stat* stat : group->mStats) stat->Reset();
}

void StatsMgr::RequestReset(bool now) {
    if (now)
        ResetAll();
    else
        mResetRequested = true;
}

void StatsMgr::ResetToDefaultView() {
    for (StatGroup* group : mGroups) {
        group->mVisible = false;
        for (Stat* stat : group->mStats)
            if (stat->IsGraphing() || stat->mHistory) stat->EnableGraph(false);
    }
    for (Stat* stat : mGraphing)
        if (stat->IsGraphing()) stat->EnableGraph(false);
    mGraphing.Clear();
    mVisible = true;
    if (StatGroup* frame = FindGroup("Frame")) frame->mVisible = true;
    mSampleMode = kStatCurrent;
    mClockMode = kStatMilliseconds;
}

void StatsMgr::LogStatLine(Stat* stat, uint32 lineSize) {
    char text[256];
    stat->GetText(text, lineSize < sizeof(text) ? lineSize : uint32(sizeof(text)));
    gLogSys.Print(kLogStat, "%s.%s: %s", stat->GetGroupName(), stat->GetName(), text);
}

void StatsMgr::LogStats(uint32 sampleMode) {
    const uint32 savedSample = mSampleMode;
    const int32 savedClock = mClockMode;
    mSampleMode = sampleMode;
    mClockMode = kStatMilliseconds;
    for (StatGroup* group : mGroups)
        for (Stat* stat : group->mStats) LogStatLine(stat, 128);
    mSampleMode = savedSample;
    mClockMode = savedClock;
}

void StatsMgr::LogFlaggedStats() {
    const uint32 savedSample = mSampleMode;
    const int32 savedClock = mClockMode;
    mSampleMode = kStatCurrent;
    mClockMode = kStatMilliseconds;
    for (StatGroup* group : mGroups)
        for (Stat* stat : group->mStats)
            if (stat->GetFlags() & kStatLogged) LogStatLine(stat, 256);
    mSampleMode = savedSample;
    mClockMode = savedClock;
}
