#pragma once
// What the physics system does with texts: the SDK's output stream, which
// logs each report on the "Phys" channel and folds a run of repeats into one
// line, and the warning sink of the physics system's own warnings, which
// keeps the latest text and logs each new one once.
#include "Base/Log.h"
#include "Base/String.h"
#include "Base/Thread.h"
#include "physics/sdk/PhysicsSdk.h"

extern LogChannel gLogPhys;

class PhysicsOutputStream : public SdkOutputStream {
public:
    PhysicsOutputStream();
    // Codes 205 and 206 are information, all others errors. A message that
    // begins with the last one counts as its repeat and shows nothing; the
    // next other message first shows "<last> (<n> times)" when the last one
    // came more than once.
    void ReportError(int32 code, const char* message, const char* file, int32 line) override;
    int32 ReportAssertViolation(const char* message, const char* file, int32 line) override;
    void Print(const char* message) override;

    const String& GetLastMessage() const { return mLast; }
    int32 GetRepeatCount() const { return mRepeats; }

private:
    CriticalSection mLock;  // scenes may report from their simulation threads
    String mLast;
    int32 mRepeats = 0;
};

class PhysicsWarningSink {
public:
    PhysicsWarningSink();
    // Keeps the text as the latest warning; logs it unless it equals the latest.
    void Warn(const String& text);
    String GetLatest() const;
    uint32 GetCount() const { return mCount; }  // distinct warnings so far
    void Clear();

private:
    mutable CriticalSection mLock;
    String mLatest;
    uint32 mCount = 0;
};

// The process's warning sink of the physics system.
PhysicsWarningSink& GetPhysicsWarnings();
