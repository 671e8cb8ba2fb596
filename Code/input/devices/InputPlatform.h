#pragma once
// The layer under the input devices: what the system offers the keyboard,
// the mouse, game controllers and pads, and the window's cursor services.
//
// Keyboard, mouse and game controllers are buffered sources: an immediate
// state record (the keyboard's 256 key bytes, the mouse's 20 bytes, the
// game controller's 80 bytes) and a queue of change items {offset, data,
// time stamp, sequence number}. Sequence numbers come from one counter of the
// platform in the order the changes happened, across all devices. Pads (the
// four user indices) answer a state record with a packet number that grows
// with every change.
//
// Two platforms fill these: the SDL platform (input/devices/SdlInput.h) from
// the SDL event queue, and the virtual platform (VirtualInput.h) from a
// script, for headless runs and tests. The devices are the same for both.
#include <memory>
#include <vector>

#include "Base/String.h"
#include "Base/Types.h"
#include "input/InputAction.h"

// One buffered change. appData is the device's own word (the synthetic
// flag, 1 = synthetic).
struct DeviceItem {
    uint32 offset = 0;
    int32 data = 0;
    uint32 timeStamp = 0;
    uint32 sequence = 0;
    uint32 appData = 0;
};

// What an object at an offset of a state record is.
enum DeviceObjectKind : int32 {
    kObjectNone = 0,
    kObjectAbsoluteAxis = 2,
    kObjectRelativeAxis = 4,
    kObjectHat = 8,
    kObjectButton = 16,
};

class InputPlatform;

// The state record and change queue of one device. The feeder (platform)
// writes changes; the device reads the state and drains the queue once per
// frame. Relative axes (the mouse) accumulate in the state until it is read.
class BufferedSource {
public:
    BufferedSource(InputPlatform& platform, uint32 stateSize, uint32 queueLimit);
    virtual ~BufferedSource() = default;

    // ---- device side ----
    virtual bool Acquire();
    virtual void Unacquire() { mAcquired = false; }
    bool IsAcquired() const { return mAcquired; }
    // False when the state cannot be read (acquisition lost).
    virtual bool ReadState(uint8* out, uint32 size);
    // Moves up to capacity queued items into out; overflow is set when items
    // were lost since the last read. False when not acquired.
    virtual bool ReadBuffer(DeviceItem* out, uint32 capacity, uint32& count, bool& overflow);
    void FlushBuffer() { mQueue.clear(); }
    int32 GetObjectKind(uint32 offset) const { return offset < mKinds.size() ? mKinds[offset] : kObjectNone; }
    bool HasForceFeedback() const { return mForceFeedback; }
    // Constant-force rumble (magnitude 0-10000); false when it cannot start.
    virtual bool StartForce(int32 magnitude, float seconds);
    virtual void StopForce() { mForceMagnitude = 0; }
    const String& GetProductName() const { return mProductName; }

    // ---- feeder side ----
    void SetObjectKind(uint32 offset, int32 kind) {
        if (offset < mKinds.size()) mKinds[offset] = kind;
    }
    // A byte control (key or button) changes.
    void SetByte(uint32 offset, uint8 value);
    // An absolute 32-bit value (axis, hat) changes.
    void SetValue(uint32 offset, int32 value);
    // A relative movement; accumulates in the state until the next read.
    void AddMovement(uint32 offset, int32 delta);
    uint8 GetByte(uint32 offset) const { return offset < mState.size() ? mState[offset] : 0; }
    int32 GetValue(uint32 offset) const;

    void SetForceFeedback(bool on) { mForceFeedback = on; }
    void SetProductName(const String& name) { mProductName = name; }
    // Makes acquisition fail (a lost focus) until cleared.
    void SetAcquireBlocked(bool blocked) {
        mAcquireBlocked = blocked;
        if (blocked) mAcquired = false;
    }
    int32 GetForceMagnitude() const { return mForceMagnitude; }
    float GetForceSeconds() const { return mForceSeconds; }

private:
    void Queue(uint32 offset, int32 data);

    InputPlatform& mPlatform;
    std::vector<uint8> mState;
    std::vector<int32> mKinds;
    std::vector<DeviceItem> mQueue;
    uint32 mQueueLimit;
    bool mOverflow = false;
    bool mAcquired = false;
    bool mAcquireBlocked = false;
    bool mForceFeedback = false;
    int32 mForceMagnitude = 0;
    float mForceSeconds = 0.0f;
    String mProductName;
};

// An XInput-style pad record.
struct PadState {
    uint32 packet = 0;
    uint16 buttons = 0;
    uint8 leftTrigger = 0;
    uint8 rightTrigger = 0;
    int16 thumbLX = 0, thumbLY = 0, thumbRX = 0, thumbRY = 0;
};

constexpr uint32 kPadCount = 4;

// Pad buttons.
enum : uint16 {
    kPadUp = 0x1,
    kPadDown = 0x2,
    kPadLeft = 0x4,
    kPadRight = 0x8,
    kPadStart = 0x10,
    kPadBack = 0x20,
    kPadLeftThumb = 0x40,
    kPadRightThumb = 0x80,
    kPadLB = 0x100,
    kPadRB = 0x200,
    kPadA = 0x1000,
    kPadB = 0x2000,
    kPadX = 0x4000,
    kPadY = 0x8000,
};

class InputPlatform {
public:
    virtual ~InputPlatform() = default;

    // Called once per frame before the devices update: takes in what the
    // system queued.
    virtual void Pump() {}

    // The next sequence number (one counter for every buffered device).
    uint32 NextSequence() { return ++mSequence; }
    // Milliseconds for item time stamps.
    virtual uint32 GetTimeStamp() const { return 0; }

    // The sources the manager creates devices over. The keyboard and the
    // mouse always exist; game controllers as many as are attached.
    virtual BufferedSource* GetKeyboard() = 0;
    virtual BufferedSource* GetMouse() = 0;
    virtual uint32 GetJoystickCount() const = 0;
    virtual BufferedSource* GetJoystick(uint32 index) = 0;

    // Pads: false when the pad of that user index is not connected.
    virtual bool HasPads() const = 0;
    virtual bool GetPadState(uint32 userIndex, PadState& out) = 0;
    virtual void SetPadMotors(uint32 userIndex, uint16 left, uint16 right) = 0;

    // The state of the modifier keys right now (CTRL 1, SHIFT 2, ALT 4).
    virtual ModifierMask GetAsyncModifiers() const = 0;

    // Cursor services of the window (client-area pixels).
    virtual bool GetClientSize(int32& width, int32& height) const = 0;
    virtual bool GetSystemCursor(int32& x, int32& y) const = 0;
    virtual bool SetSystemCursor(int32 x, int32 y) = 0;
    // Capture and confinement of the pointer to the window while acquired.
    virtual void SetCaptured(bool captured) = 0;
    virtual bool IsCaptured() const = 0;
    virtual void SetClipped(bool clipped) = 0;
    virtual void SetCursorShown(bool shown) = 0;

private:
    uint32 mSequence = 0;
};
