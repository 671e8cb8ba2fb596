#pragma once
// The records that travel from devices through the input manager to the
// listeners: the action event, the raw control event, and one poll item.
#include <cstring>
#include <vector>

#include "Base/SmartPtr.h"
#include "Base/String.h"
#include "Base/Types.h"
#include "input/InputAction.h"
#include "types/ToolMenu.h"

class Archive;

enum InputEventType : int32 {
    kInputNone = 0,
    kInputButton = 1,     // value is a change: +1 press, -1 release
    kInputAbsolute = 2,   // value is the axis position
    kInputRelative = 4,   // value is this frame's movement
};

struct InputEvent {
    int32 mType = kInputNone;
    InputAction mAction = kActionNotMapped;
    float mData = 0.0f;
    int32 mDeviceId = -1;  // a pad's user index; -1 for other devices and injected events
    uint8 mSynthetic = 0;  // made by a resync or a connection change
    uint8 mNegative = 0;   // the binding drives the negative half of an axis
    uint8 mModifiers = 0;  // the modifier keys held (CTRL 1, SHIFT 2, ALT 4); not serialised
    SmartPtr<ToolMenuCommand> mCommand;  // only for "TOOLMENU_INPUT"

    // Property form: "event.mType", "inputName", "event.mData" and, for
    // "TOOLMENU_INPUT" only, "event.mCommand" (the command's type). Reading
    // an unknown action name gives "NOT_MAPPED".
    void Serialize(Archive& archive);
};

// What raw listeners receive beside every action event.
struct RawInputEvent {
    String mControl;       // "KEY_A", "XBOX_START", ...
    bool mPressed = false;
    int32 mDeviceId = -1;
    int32 mCharacter = 0;  // text character of the control, 0 for none
    uint8 mSynthetic = 0;
    int32 mModifiers = 0;  // the binding layer used
};

// One item of a poll.
struct InputRecordEntry {
    uint32 mSequence = 0;
    int32 mDeviceIndex = 0;
    InputEvent mEvent;
    RawInputEvent mRaw;
};

// A bit stream that one routine both writes and reads (the direction is the
// stream's). Bits are packed from the low bit of each byte upwards. Reading
// past the end yields zero bits and marks the stream overrun.
class InputBitStream {
public:
    InputBitStream() = default;  // writing
    InputBitStream(const uint8* data, uint32 size) : mBytes(data, data + size), mReading(true) {}

    bool IsReading() const { return mReading; }
    bool IsOverrun() const { return mOverrun; }
    const std::vector<uint8>& GetBytes() const { return mBytes; }
    uint32 GetBitCount() const { return mReading ? mCursor : mBitCount; }

    void SerializeBits(uint32& value, uint32 bits);
    void SerializeBool(bool& value);
    void SerializeFloat(float& value);

private:
    std::vector<uint8> mBytes;
    uint32 mBitCount = 0;
    uint32 mCursor = 0;
    bool mReading = false;
    bool mOverrun = false;
};

// The compact form of an event: the action in 8 bits; one bit "the value is
// 0 or 1" (within a relative 1e-6), followed by one bit for which, or else
// the value as a 32-bit float; then the synthetic flag. Type, device id,
// negative flag and command do not travel.
void WriteInputEventBits(InputBitStream& stream, InputEvent& event);

// |a - b| <= 1e-6 * max(1, |a|, |b|).
bool InputValueIs(float a, float b);
