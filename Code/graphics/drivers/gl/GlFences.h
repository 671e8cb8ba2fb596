#pragma once
// GlFenceRing: frame fences for a GL without fence objects. A fence stands
// for the GPU work submitted while it was open; it is taken as passed a
// while (three frame times) after it was issued. Eight records form a ring;
// an id is (ring index << 29) | serial, and an id whose serial no longer
// matches its record belongs to a reused record and counts as passed.
#include "Base/Types.h"

// Seconds on a monotonic clock, a sleep of the given seconds, and the GL
// flush issued before a wait sleeps; tests give their own. A null hook is
// the steady clock, a thread sleep, no flush.
struct GlFenceHooks {
    double (*mNow)() = nullptr;
    void (*mSleep)(double seconds) = nullptr;
    void (*mFlush)() = nullptr;
};

class GlFenceRing {
public:
    using Hooks = GlFenceHooks;
    static constexpr uint32 kRecords = 8;
    static constexpr uint32 kSerialBits = 29;
    static constexpr uint32 kSerialMask = (1u << kSerialBits) - 1;

    explicit GlFenceRing(const Hooks& hooks = Hooks());

    // Every record passed and serials 2 to 9 given out; record 1 opens.
    void Setup();
    // Every record passed; no current fence (id 0).
    void Reset();
    uint32 GetCurrentId() const { return mCurrentId; }
    uint32 GetPreviousId() const { return mPreviousId; }

    // The open fence is issued with its deadline, frameSeconds x 3 from now,
    // and the next record opens; then the oldest issued fence is waited
    // for, so at most seven are outstanding.
    void Issue(float frameSeconds);
    // True for the open fence and for an issued one before its deadline.
    bool IsPending(uint32 id);
    // Sleeps until an issued fence's deadline (flushing first); it is then
    // passed. Nothing for other fences.
    void Wait(uint32 id);
    // Issues the fence first while it is still open, then waits for it.
    void WaitIssued(uint32 id, float frameSeconds);
    // Flushes, waits for every issued fence, passes the open one and opens
    // the next.
    void Finish();

private:
    enum : uint8 { kOpen, kIssued, kDone };
    struct Record {
        uint32 mSerial = 0;
        uint8 mState = kDone;
        double mDeadline = 0.0;
    };
    static uint32 IndexOf(uint32 id) { return id >> kSerialBits; }
    static uint32 MakeId(uint32 index, uint32 serial) { return index << kSerialBits | (serial & kSerialMask); }
    // The record the id names while its serial still matches, else null.
    Record* Find(uint32 id);
    // Opens the record after the current one with a new serial.
    void OpenNext();

    Hooks mHooks;
    Record mRecords[kRecords];
    uint32 mCurrentId = 0;
    uint32 mPreviousId = 0;
    uint32 mCounter = 1;
};
