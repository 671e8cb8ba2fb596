#include "App/Frame/FrameClock.h"

#include <cmath>

#include "App/Frame/FrameSettings.h"
#include "App/System/RunReports.h"
#include "Base/Platform/ChildProcess.h"
#include "Base/RunEnv.h"
#include "Base/Stats.h"
#include "world/GameRules.h"

void FrameClock::CountFrame(bool idle) {
    if (idle) ++mFrameCounter;
}

void FrameClock::EndFrame() {
    mFrameDelta = float(mFrameClock.GetSeconds());
    if (StatsMgr* stats = GetStatsMgr()) stats->Update(mFrameClock);
    if (mFrameCounter != 0) {
        RecordFrame(mFrameCounter);
        if (gClientProfileCaptureStartFrame != 0 && int32(mFrameCounter) == gClientProfileCaptureStartFrame)
            gClientDeltaTimeMode.Set(DM_FIXED);
        const int32 endFrame = gClientBenchmarkEndFrame > gClientProfileCaptureEndFrame
                                   ? gClientBenchmarkEndFrame.Get()
                                   : gClientProfileCaptureEndFrame.Get();
        if (endFrame != 0 && int32(mFrameCounter) == endFrame) SetExitCode(1);
    }
    ComputeFrameDelta();
    mFrameClock.Stop();
    mFrameClock.Reset();
    mFrameClock.Start();
}

void FrameClock::ComputeFrameDelta() {
    float delta = mFrameDelta;
    mRealDelta = delta;
    switch (int32(gClientDeltaTimeMode)) {
        case DM_FIXED:
            delta = gDeltaSteppingDeltaTime;
            break;
        case DM_SLOMO:
            delta *= gSlomoFactor;
            if (gCinematicSlomo) delta *= gDeltaSlomoSpeedMultiplier;
            break;
        case DM_PAUSED:
            delta = 0.0f;
            break;
        case DM_FIXED_STEP:
            delta = gDeltaSteppingDeltaTime;
            gClientDeltaTimeMode.Set(DM_PAUSED);
            break;
        default:  // DM_NORMAL, DM_VIDEO_CAPTURE
            break;
    }
    if (mPaused) delta = 0.0f;
    delta *= gDeltaSpeedMultiplier;
    delta *= gTimeScale;
    if (delta < gDeltaMinDeltaTime) delta = gDeltaMinDeltaTime;
    if (delta > gDeltaMaxDeltaTime) delta = gDeltaMaxDeltaTime;
    mFrameDelta = delta;
}

void FrameClock::SleepToFrameCap(int32 mode, float frameSeconds) const {
    if (mode != 1) return;
    for (;;) {
        const double left = double(frameSeconds) - mFrameClock.GetSeconds() - 0.001;
        const double ms = std::floor(left * 1000.0);
        if (!(ms > 0.0)) break;
        SleepAlertable(uint32(ms));
    }
}

double FrameClock::GetLoadingBudget(double frameInterval, bool videoPlaying) const {
    double budget = frameInterval - 0.004 - mFrameClock.GetSeconds();
    if (budget <= 0.002) budget = 0.002;
    if (videoPlaying) budget = 0.001;
    return budget;
}

void FrameClock::RecordFrame(uint32 frame) {
    if (gClientBenchmarkStartFrame != 0 && int32(frame) == gClientBenchmarkStartFrame) {
        StartBenchmark();
        gClientDeltaTimeMode.Set(DM_FIXED);
    }
    if (mBenchmarkClock.IsRunning()) mBenchmarkFrameTimes.PushBack(float(mFrameClock.GetSeconds()));
    if (gClientBenchmarkEndFrame != 0 && int32(frame) == gClientBenchmarkEndFrame) EndBenchmark();
}

void FrameClock::StartBenchmark() {
    if (StatsMgr* stats = GetStatsMgr()) stats->RequestReset(false);
    mBenchmarkFrameTimes.Clear();
    mBenchmarkClock.Reset();
    mBenchmarkClock.Start();
}

void FrameClock::EndBenchmark() {
    if (!mBenchmarkClock.IsRunning()) return;
    mBenchmarkClock.Stop();
    if (StatsMgr* stats = GetStatsMgr()) {
        stats->LogStats(1);
        stats->LogStats(2);
    }
    LogBenchmarkFrameTimes(mBenchmarkFrameTimes, mBenchmarkClock.GetSeconds());
}
