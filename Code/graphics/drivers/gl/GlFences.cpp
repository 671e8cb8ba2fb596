#include "graphics/drivers/gl/GlFences.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace {

double GlFenceClockNow() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void GlFenceSleep(double seconds) {
    std::this_thread::sleep_for(std::chrono::duration<double>(std::max(seconds, 0.0)));
}

void GlFenceNoFlush() {}

}  // namespace

GlFenceRing::GlFenceRing(const Hooks& hooks) : mHooks(hooks) {
    if (!mHooks.mNow) mHooks.mNow = GlFenceClockNow;
    if (!mHooks.mSleep) mHooks.mSleep = GlFenceSleep;
    if (!mHooks.mFlush) mHooks.mFlush = GlFenceNoFlush;
    Reset();
}

void GlFenceRing::Reset() {
    for (Record& record : mRecords) record.mState = kDone;
    mCurrentId = mPreviousId = 0;
}

void GlFenceRing::Setup() {
    for (uint32 i = 0; i < kRecords; ++i) {
        mRecords[i].mSerial = ++mCounter & kSerialMask;
        mRecords[i].mState = kDone;
        mRecords[i].mDeadline = 0.0;
    }
    mRecords[1].mState = kOpen;
    mPreviousId = MakeId(0, mRecords[0].mSerial);
    mCurrentId = MakeId(1, mRecords[1].mSerial);
}

GlFenceRing::Record* GlFenceRing::Find(uint32 id) {
    Record& record = mRecords[IndexOf(id) % kRecords];
    return record.mSerial == (id & kSerialMask) ? &record : nullptr;
}

void GlFenceRing::OpenNext() {
    const uint32 next = (IndexOf(mCurrentId) + 1) % kRecords;
    Record& record = mRecords[next];
    record.mSerial = ++mCounter & kSerialMask;
    record.mState = kOpen;
    record.mDeadline = 0.0;
    mPreviousId = mCurrentId;
    mCurrentId = MakeId(next, record.mSerial);
}

void GlFenceRing::Issue(float frameSeconds) {
    Record& current = mRecords[IndexOf(mCurrentId) % kRecords];
    current.mState = kIssued;
    current.mDeadline = mHooks.mNow() + 3.0 * double(std::max(frameSeconds, 0.0f));
    OpenNext();
    // The record after the new one is the oldest issued fence.
    const uint32 oldest = (IndexOf(mCurrentId) + 1) % kRecords;
    Wait(MakeId(oldest, mRecords[oldest].mSerial));
}

bool GlFenceRing::IsPending(uint32 id) {
    Record* record = Find(id);
    if (!record || record->mState == kDone) return false;
    if (record->mState == kOpen) return true;
    if (mHooks.mNow() < record->mDeadline) return true;
    record->mState = kDone;
    return false;
}

void GlFenceRing::Wait(uint32 id) {
    Record* record = Find(id);
    if (!record || record->mState != kIssued) return;
    double now = mHooks.mNow();
    if (now < record->mDeadline) {
        mHooks.mFlush();
        while (now < record->mDeadline) {
            mHooks.mSleep(record->mDeadline - now);
            now = mHooks.mNow();
        }
    }
    record->mState = kDone;
}

void GlFenceRing::WaitIssued(uint32 id, float frameSeconds) {
    Record* record = Find(id);
    if (!record) return;
    while (record->mSerial == (id & kSerialMask) && record->mState == kOpen) {
        Issue(frameSeconds);
        mHooks.mFlush();
    }
    Wait(id);
}

void GlFenceRing::Finish() {
    mHooks.mFlush();
    for (uint32 i = 0; i < kRecords; ++i)
        if (mRecords[i].mState == kIssued) Wait(MakeId(i, mRecords[i].mSerial));
    mRecords[IndexOf(mCurrentId) % kRecords].mState = kDone;
    OpenNext();
}
