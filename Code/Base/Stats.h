#pragma once
// Run-time statistics: named timers and counters sampled once per frame,
// shown as a text display and as graphs.
//
// A statistic is a static object declared in the file that measures
// something, with its group name, name and unit:
//
//     static StatCounter sDrawCalls("Draw", "Calls", "", 0x001);
//     ...
//     sDrawCalls.Add(1.0f);
//
// It joins its group (created on first use) in the StatsMgr singleton when it
// is constructed; the manager is created by the first statistic and destroyed
// with the last. The application frame calls StatsMgr::Update once at the end
// of every frame; the display texts are computed only when asked for.
//
// There are no locks: statistics are registered during static construction
// (and removed at exit), and sampled, shown and switched on the main thread.
#include "Base/Array.h"
#include "Base/Timer.h"
#include "Base/Types.h"

class CheckedStopwatch;
class Stat;
class StatGroup;
class StatsMgr;

// Behaviour flags of a statistic.
enum StatFlags : uint32 {
    kStatResetEachSample = 0x001,  // timer clock restarts / counter value returns to 0 after a sample
    kStatPerSecond = 0x002,        // counter: frame value times frame rate (also resets)
    kStatShowPeak = 0x008,         // always shown in PEAK mode
    kStatHidden = 0x010,           // left out of the text display
    kStatDuration = 0x020,         // timer: last sample shown as "dd:hh:mm:ss"
    kStatWindowMean = 0x040,       // 24-sample window; current value = its mean
    kStatWindowReciprocal = 0x080, // counter: window of reciprocals, shows 1 / mean (timer: as 0x040)
    kStatHideZero = 0x100,         // counter: hidden while the mode's value is 0 or unsampled
    kStatOwnName = 0x200,          // the statistic keeps its own copy of its name
    kStatLogged = 0x400,           // part of StatsMgr::LogFlaggedStats
};

// Display modes of the manager.
enum StatSampleMode : uint32 {
    kStatCurrent = 0,
    kStatAverage = 1,
    kStatPeak = 2,
    kStatTotal = 3,
};
enum StatClockMode : int32 {
    kStatMilliseconds = 0,
    kStatPercentage = 1,
};

constexpr uint32 kStatHistorySize = 256;  // graph history ring
constexpr uint32 kStatReservedEntries = 32;  // room reserved in groups and in the manager
constexpr uint32 kStatWindowSize = 24;    // moving window

// The graph history of a statistic: `count` samples (at most 256) in a ring
// whose next write goes to `writeIndex` once it is full.
struct StatHistory {
    const float* samples;
    uint32 count;
    uint32 writeIndex;
    float min;  // FLT_MAX while empty
    float max;  // -FLT_MAX while empty
};

// Statistics bookkeeping lives as long as the program: "Base" heap.
using StatList = HeapArray<Stat*, BaseHeap>;
using StatGroupList = HeapArray<StatGroup*, BaseHeap>;

class Stat {
public:
    // groupName null: the statistic stays outside every group. Texts must
    // outlive the statistic, except the name with kStatOwnName.
    Stat(const char* groupName, const char* name, const char* unit, uint32 flags, int32 order, bool graphable);
    virtual ~Stat();
    Stat(const Stat&) = delete;
    Stat& operator=(const Stat&) = delete;

    virtual void Sample(float frameRate);
    virtual void Reset();
    // The display text of the statistic in the manager's modes, cut to size;
    // returns its length.
    virtual uint32 GetText(char* buf, uint32 size) const;
    virtual bool IsVisible() const;

    // On: room for 256 samples, history emptied; off: history freed.
    void EnableGraph(bool on);
    bool IsGraphable() const { return mGraphable; }
    bool IsGraphing() const { return mGraphing; }
    StatHistory GetHistory() const;

    const char* GetName() const { return mName; }
    const char* GetGroupName() const { return mGroupName; }
    const char* GetUnit() const { return mUnit; }
    StatGroup* GetGroup() const { return mGroup; }
    int32 GetOrder() const { return mOrder; }
    void SetOrder(int32 order) { mOrder = order; }
    uint32 GetFlags() const { return mFlags; }
    bool HasWindow() const { return mWindow != nullptr; }
    float GetWindowMean() const;

protected:
    friend class StatsMgr;
    friend class StatGroup;

    void AddToWindow(float value);
    void AddToHistory(float value);
    // Mode used for this statistic's text: PEAK with kStatShowPeak, else the manager's.
    uint32 GetEffectiveSampleMode() const;

    const char* mName;
    const char* mGroupName;
    const char* mUnit;
    StatGroup* mGroup = nullptr;
    int32 mOrder;
    bool mVisible;
    bool mGraphable;
    bool mGraphing = false;

    // Graph history (allocated while graphing).
    float* mHistory = nullptr;
    uint32 mHistoryCount = 0;
    uint32 mHistoryIndex = 0;
    float mHistoryMin;
    float mHistoryMax;

    // Moving window (kStatWindowMean / kStatWindowReciprocal only).
    float* mWindow = nullptr;
    uint32 mWindowIndex = 0;
    uint32 mWindowCount = 0;
    float mWindowSum = 0.0f;
    float mWindowSumSquares = 0.0f;

    uint32 mFlags;
};

// Elapsed time, in counter ticks, measured by mClock between Start and Stop
// during a frame.
class StatTimer : public Stat {
public:
    StatTimer(const char* groupName, const char* name, const char* unit = "ms", uint32 flags = kStatResetEachSample,
              int32 order = 0, bool graphable = true);

    void Start() { mClock.Start(); }
    void Stop() { mClock.Stop(); }
    Stopwatch& GetClock() { return mClock; }

    void Sample(float frameRate) override;
    void Reset() override;
    uint32 GetText(char* buf, uint32 size) const override;

    // Values in seconds.
    double GetCurrentSeconds() const;
    double GetMeanSeconds() const;
    double GetDeviationSeconds() const;
    double GetPeakSeconds() const;
    double GetTotalSeconds() const;

    int64 GetLast() const { return mLast; }
    int64 GetMax() const { return mMax; }
    int64 GetTotal() const { return mTotal; }
    int64 GetSampleCount() const { return mSamples; }

protected:
    Stopwatch mClock;
    int64 mLast = 0;
    int64 mMax = 0;
    int64 mTotal = 0;
    int64 mSumSquares = 0;  // wraps
    int64 mSamples = 0;
};

// A number that code adds to during a frame.
class StatCounter : public Stat {
public:
    StatCounter(const char* groupName, const char* name, const char* unit = "", uint32 flags = kStatResetEachSample,
                int32 order = 0, bool graphable = true);

    void Add(float amount) { mValue += amount; }
    void Set(float value) { mValue = value; }
    float GetValue() const { return mValue; }

    void Sample(float frameRate) override;
    void Reset() override;
    uint32 GetText(char* buf, uint32 size) const override;
    bool IsVisible() const override;

    float GetCurrent() const;
    double GetMean() const;
    double GetDeviation() const;
    float GetPeak() const { return mMax; }
    double GetTotal() const { return mSum; }
    double GetSampleCount() const { return mSamples; }

    // The value shown in a sample mode (0 for an unknown mode).
    double GetModeValue(uint32 mode) const;

protected:
    float mValue = 0.0f;
    float mLast = 0.0f;
    float mMax = 0.0f;
    double mSum = 0.0;
    double mSumSquares = 0.0;
    double mSamples = 0.0;
};

class StatGroup {
public:
    explicit StatGroup(const char* name);
    ~StatGroup();
    StatGroup(const StatGroup&) = delete;
    StatGroup& operator=(const StatGroup&) = delete;

    // False when a statistic of the same name (case-sensitive) is present;
    // otherwise added and the group re-sorted by order, then name.
    bool AddStat(Stat* stat);
    bool RemoveStat(Stat* stat);
    bool HasGraphable() const;
    void Sort();

    // Script "IsVisible": the group's flag and the display's.
    bool IsVisible() const;
    void SetVisibility(bool visible) { mVisible = visible; }
    bool GetVisibleFlag() const { return mVisible; }

    const char* GetName() const { return mName; }
    int32 GetOrder() const { return mOrder; }
    const StatList& GetStats() const { return mStats; }
    // The statistic whose name matches case-insensitively, or null.
    Stat* FindStat(const char* name) const;

private:
    friend class StatsMgr;
    StatList mStats;
    char* mName;          // own copy of the first statistic's group name
    bool mVisible = false;
    int32 mOrder = -1;    // compared unsigned: unordered groups come last
};

class StatsMgr {
public:
    StatsMgr();
    ~StatsMgr();
    StatsMgr(const StatsMgr&) = delete;
    StatsMgr& operator=(const StatsMgr&) = delete;

    void AddStat(Stat* stat, const char* groupName);
    // True when no group is left afterwards.
    bool RemoveStat(Stat* stat);
    StatGroup* FindGroup(const char* name) const;

    // Orders of the built-in "Rate" (-9) and "Time" (-8) statistics.
    void Start();
    void SetGroupOrder(const char* name, int32 order);

    // Once per frame, before the frame clock is reset.
    void Update(const CheckedStopwatch& frameClock);

    // The display text, cut to size; returns its length (0 while hidden).
    uint32 GetText(char* buf, uint32 size) const;

    bool IsVisible() const { return mVisible; }
    // Showing the display with no group visible makes "Frame" visible.
    void SetVisible(bool visible);
    void SetGroupVisibility(const char* name, bool visible);
    const StatGroupList& GetGroups() const { return mGroups; }

    uint32 GetSampleMode() const { return mSampleMode; }
    void SetSampleMode(uint32 mode) { mSampleMode = mode; }
    int32 GetClockMode() const { return mClockMode; }
    void SetClockMode(int32 mode) { mClockMode = mode; }

    // Finds the group and the statistic (case-insensitive) and switches its
    // graph; false when either is not found.
    bool SetGraphing(const char* groupName, const char* statName, bool on);
    // Sorted by unit, order, name; statistics of one unit share one min/max.
    const StatList& GetGraphList();

    // now: every statistic reset at once; else at the end of the next Update.
    void RequestReset(bool now);
    bool IsResetRequested() const { return mResetRequested; }
    void ResetToDefaultView();

    void LogStats(uint32 sampleMode);
    void LogFlaggedStats();

    // Frame figures kept by Update.
    double GetLastFrameSeconds() const { return mLastFrameSeconds; }
    double GetLongestFrameSeconds() const { return mLongestFrameSeconds; }
    double GetAverageFrameSeconds() const { return mAverageFrameSeconds; }
    double GetTotalSeconds() const { return mTotalSeconds; }
    float GetFrameRate() const { return mFrameRate; }

private:
    void SortGroups();
    void ResetAll();
    void LogStatLine(Stat* stat, uint32 lineSize);

    StatGroupList mGroups;
    StatList mGraphing;
    bool mVisible = false;
    bool mResetRequested = false;
    uint32 mSampleMode = kStatCurrent;
    int32 mClockMode = kStatMilliseconds;

    double mLastFrameSeconds = 0.0;
    double mLongestFrameSeconds = 0.0;
    double mAverageFrameSeconds = 0.0;
    double mTotalSeconds = 0.0;
    float mFrameRate = 0.0f;
};

// The singleton; null before the first statistic and after the last is gone.
StatsMgr* GetStatsMgr();

// The built-in frame statistics ("Frame" and "CurFrame", "Time" and "Rate").
StatTimer& GetFrameTimeStat();
StatCounter& GetFrameRateStat();
StatTimer& GetCurFrameTimeStat();
StatCounter& GetCurFrameRateStat();
