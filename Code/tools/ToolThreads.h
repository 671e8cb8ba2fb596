#pragma once
// Threads and job kinds of the content tools: the splash screen runs on its
// own thread, cache layout planning runs as "PlanBlockJob" jobs.
#include "Base/Job.h"
#include "Base/Thread.h"

constexpr const char* kSplashScreenThreadName = "SplashScreen";
constexpr uint32 kSplashScreenThreadStack = 0x4000;  // raised to 64 KB by Thread::Start
constexpr int32 kSplashScreenThreadPriority = Thread::kPriorityNormal;

// The cache layout planner's job kind. Its kernel comes with the planner;
// until then jobs of this kind complete without doing anything.
inline JobType gPlanBlockJob = {"PlanBlockJob", nullptr, 0, 0};
