#include "input/devices/InputPlatform.h"

#include <algorithm>
#include <cstring>

BufferedSource::BufferedSource(InputPlatform& platform, uint32 stateSize, uint32 queueLimit)
    : mPlatform(platform), mState(stateSize, 0), mKinds(stateSize, kObjectNone), mQueueLimit(queueLimit) {}

bool BufferedSource::Acquire() {
    if (mAcquireBlocked) return false;
    mAcquired = true;
    return true;
}

bool BufferedSource::ReadState(uint8* out, uint32 size) {
    if (!mAcquired) return false;
    std::memcpy(out, mState.data(), std::min<size_t>(size, mState.size()));
    // Relative axes report the movement since the last read.
    for (uint32 offset = 0; offset + 4 <= mState.size(); offset += 4)
        if (mKinds[offset] == kObjectRelativeAxis) std::memset(&mState[offset], 0, 4);
    return true;
}

bool BufferedSource::ReadBuffer(DeviceItem* out, uint32 capacity, uint32& count, bool& overflow) {
    if (!mAcquired) return false;
    count = uint32(std::min<size_t>(capacity, mQueue.size()));
    std::copy(mQueue.begin(), mQueue.begin() + count, out);
    overflow = mOverflow || mQueue.size() > capacity;
    mQueue.erase(mQueue.begin(), mQueue.begin() + count);
    mOverflow = false;
    return true;
}

bool BufferedSource::StartForce(int32 magnitude, float seconds) {
    if (!mForceFeedback) return false;
    mForceMagnitude = magnitude;
    mForceSeconds = seconds;
    return true;
}

void BufferedSource::Queue(uint32 offset, int32 data) {
    // Changes made while the device is not acquired are not buffered (the
    // system keeps none for an unacquired device).
    if (!mAcquired) return;
    if (mQueue.size() >= mQueueLimit) {
        mOverflow = true;
        return;
    }
    mQueue.push_back(DeviceItem{offset, data, mPlatform.GetTimeStamp(), mPlatform.NextSequence(), 0});
}

void BufferedSource::SetByte(uint32 offset, uint8 value) {
    if (offset >= mState.size() || mState[offset] == value) return;
    mState[offset] = value;
    Queue(offset, value);
}

int32 BufferedSource::GetValue(uint32 offset) const {
    int32 v = 0;
    if (offset + 4 <= mState.size()) std::memcpy(&v, &mState[offset], 4);
    return v;
}

void BufferedSource::SetValue(uint32 offset, int32 value) {
    if (offset + 4 > mState.size() || GetValue(offset) == value) return;
    std::memcpy(&mState[offset], &value, 4);
    Queue(offset, value);
}

void BufferedSource::AddMovement(uint32 offset, int32 delta) {
    if (offset + 4 > mState.size() || delta == 0) return;
    int32 v = GetValue(offset) + delta;
    std::memcpy(&mState[offset], &v, 4);
    Queue(offset, delta);
}
