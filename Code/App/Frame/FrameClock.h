#pragma once
// FrameClock: the frame's time. It measures each frame, turns the measured
// time into the next frame's delta (delta-time mode, pause, speed, time
// scale, clamping), counts the idle frames, sleeps to the frame cap, gives
// the loading budget of a frame and records the frame times of a benchmark.
// Owned by the server frame (ServerFramework::GetClock).
#include "Base/Array.h"
#include "Base/Timer.h"
#include "Base/Types.h"

class FrameClock {
public:
    // Starts measuring the current frame.
    void Start() { mFrameClock.Start(); }
    // The time the current frame has used so far.
    double GetSeconds() const { return mFrameClock.GetSeconds(); }

    // The delta of the frame being run (after clamping and scaling) and the
    // measured time of the last frame.
    float GetFrameDelta() const { return mFrameDelta; }
    void SetFrameDelta(float seconds) { mFrameDelta = seconds; }
    float GetRealDelta() const { return mRealDelta; }
    // A paused frame has no delta (device reset, focus lost).
    bool IsPaused() const { return mPaused; }
    void SetPaused(bool paused) { mPaused = paused; }
    // Frames that ran while the frame was idle (no level opening).
    uint32 GetFrameCounter() const { return mFrameCounter; }

    // The end of a frame, in two steps around the frame's heap report: the
    // idle frame is counted first; then the measured time is taken, the
    // statistics updated, a benchmark frame recorded (and the run ended at
    // the benchmark's or profile capture's end frame), the next frame's
    // delta computed and the clock restarted.
    void CountFrame(bool idle);
    void EndFrame();

    // The measured delta into the next frame's delta (mode, pause, speed,
    // time scale, minimum and maximum).
    void ComputeFrameDelta();

    // Sleeps to the frame cap (alertable, whole milliseconds); mode as
    // ServerFramework::GetFrameCap gives it (only 1 sleeps).
    void SleepToFrameCap(int32 mode, float frameSeconds) const;

    // The loading budget of this frame in seconds: the frame interval less
    // 4 ms less the time this frame has used, at least 2 ms; 1 ms while a
    // video plays.
    double GetLoadingBudget(double frameInterval, bool videoPlaying) const;

    // A benchmark: the statistics restart and the benchmark clock runs; each
    // frame's time is recorded until EndBenchmark, which (only while the
    // clock runs) logs the statistics and the frame-time listing.
    void StartBenchmark();
    void EndBenchmark();
    bool IsBenchmarkRunning() const { return mBenchmarkClock.IsRunning(); }
    const Array<float>& GetBenchmarkFrameTimes() const { return mBenchmarkFrameTimes; }

private:
    void RecordFrame(uint32 frame);

    CheckedStopwatch mFrameClock;
    float mFrameDelta = 0.0f;
    float mRealDelta = 0.0f;
    bool mPaused = false;
    uint32 mFrameCounter = 0;
    Stopwatch mBenchmarkClock;
    Array<float> mBenchmarkFrameTimes;
};
