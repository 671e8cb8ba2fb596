#pragma once
// The input devices. InputDevice holds what every device shares: the names
// of its controls (codes), the compiled binding tables, the axis and hat
// records, the modifier state, and the routine that turns the device's
// pending items into poll items for the input manager. DirectInputDevice adds
// a buffered source (input/devices/InputPlatform.h): acquisition, the
// immediate state, the buffered items, a state-difference routine and
// constant-force rumble. The keyboard, the mouse and game controllers derive
// from it; the pad (XInput-style, user indices 0-3) derives from InputDevice.
#include <set>
#include <vector>

#include "Base/SmartPtr.h"
#include "Base/String.h"
#include "Base/Types.h"
#include "input/InputAction.h"
#include "input/InputEvent.h"
#include "input/InputFilter.h"
#include "input/KeyBindings.h"
#include "input/devices/InputPlatform.h"


struct AxisRecord {
    int32 kind = kInputAbsolute;   // 2 absolute (range -10000..10000), 4 relative
    float scale = 1.0f;
    float deadZone = 0.0f;
    float unitFactor = 0.0001f;    // raw absolute value -> -1..1
    InputAction action = kActionNotMapped;
    bool over = false;
    bool under = false;
    float overThreshold = 0.0f;
    float underThreshold = 0.0f;
};

struct HatRecord {
    InputAction up = kActionNotMapped;
    InputAction right = kActionNotMapped;
    InputAction down = kActionNotMapped;
    InputAction left = kActionNotMapped;
    InputAction held = kActionNotMapped;  // the direction pressed last
};

struct BindingEntry {
    InputAction action = kActionNotMapped;
    bool negative = false;
};

// The result of an axis or hat conversion.
struct ConvertedValue {
    int32 type = kInputButton;
    InputAction action = kActionNotMapped;
    float value = 0.0f;
};

class InputDevice {
public:
    explicit InputDevice(uint32 codeCount);
    virtual ~InputDevice();
    InputDevice(const InputDevice&) = delete;
    InputDevice& operator=(const InputDevice&) = delete;

    // ---- virtual operations ----
    virtual bool IsAvailable() const { return mAvailable; }
    virtual bool IsConnected() const { return mAvailable && mAcquired; }
    // Advances the rumble timer; when it runs out, StopVibration.
    virtual void Update(float dt);
    virtual uint32 GetItemSequence() const { return 0; }
    virtual void ReadEvents(std::vector<InputRecordEntry>& list, bool wantActions, bool wantRaw, int32 deviceIndex);
    virtual void SetModifierState(ModifierMask mask);
    virtual int32 GetHeldCount() const { return mHeldCount; }
    virtual bool HasPendingItems() const = 0;
    virtual void ReleaseAll() = 0;
    virtual void ResetState(bool release) = 0;
    virtual void FlushBuffer() {}
    virtual void Unacquire() { mAcquired = false; }
    virtual uint32 GetItemCount() const = 0;
    virtual String GetGenericControlName(const String& control) const;
    virtual String GetDeviceControlName(const String& generic) const;
    virtual void StopVibration() {}
    virtual void SetVibration(float low, float high, float seconds) {}
    virtual int32 GetDeviceId() const = 0;
    virtual void InitControlNames() = 0;
    virtual void InitCharacterMap() = 0;
    virtual void BuildAxisMap() = 0;
    // The next item's code and raw value; returns its synthetic flag.
    virtual bool NextItem(uint32& code, int32& value) = 0;
    virtual bool IsPressedValue(uint32 value) const = 0;

    // Compiles the binding texts into this device's tables: the bindings,
    // the top listener's filter (null binds nothing) and its tool menu.
    void ApplyBindings(const KeyBindings* bindings, const InputFilter* filter, const ToolMenu* menu);

    // The axis or hat conversion of a raw value for a binding entry of
    // action 141 (axis) or 142 (hat). A hat moving straight from one
    // direction to another first gives the release of the earlier one in
    // release (action 140 when there is none).
    ConvertedValue ConvertAxis(uint32 code, int32 raw, bool negative) const;
    ConvertedValue ConvertHat(uint32 code, int32 raw, ConvertedValue& release);

    // ---- inspection (binding tables, names) ----
    uint32 GetCodeCount() const { return mCodeCount; }
    const String& GetCodeName(uint32 code) const { return mNames[code]; }
    uint32 GetCharacter(uint32 code) const { return mCharacters[code]; }
    const BindingEntry& GetBinding(ModifierMask mask, uint32 code) const { return mTables[mask][code]; }
    const SmartPtr<ToolMenuCommand>& GetCommand(ModifierMask mask, uint32 code) const { return mCommands[mask][code]; }
    const AxisRecord* GetAxisRecord(uint32 code) const;
    const HatRecord* GetHatRecord(uint32 code) const;
    ModifierMask GetCurrentModifiers() const { return mCurrentMask; }
    bool IsModifierKey(uint32 code) const { return mModifierKeys.count(code) != 0; }
    // The code of the first control of that name; -1 when none.
    int32 FindCode(const String& name) const;
    const SmartPtr<JoystickButtonMap>& GetButtonMap() const { return mButtonMap; }
    void SetButtonMap(const SmartPtr<JoystickButtonMap>& map) { mButtonMap = map; }
    float GetRumbleRemaining() const { return mRumbleRemaining; }

protected:
    void SetName(uint32 code, const char* name);
    void SetCharacter(uint32 code, uint32 character) { mCharacters[code] = character; }
    int32 AddAxisRecord(uint32 code, int32 kind);
    int32 AddHatRecord(uint32 code);
    AxisRecord* EditAxisRecord(uint32 code);
    // The timer counts from the next update: the frame that started the
    // rumble has already been taken off by the manager.
    void StartRumbleTimer(float seconds) {
        mRumbleRemaining = seconds;
        mRumbleRunning = seconds > 0.0f;
        mRumbleFresh = true;
    }
    void StopRumbleTimer() { mRumbleRunning = false; mRumbleRemaining = 0.0f; }

    bool mLatch[2] = {false, false};  // codes 9 and 10
    bool mAvailable = false;
    bool mAcquired = false;
    ModifierMask mCurrentMask = 0;
    ModifierMask mPendingMask = 0;

    // Names the codes, fills the character map and builds the axis and hat
    // records afresh (the first step of ApplyBindings; concrete devices also
    // run it once they are constructed).
    void ResetCodes();

private:
    void CompileSequence(InputAction action, const String& sequence, const SmartPtr<ToolMenuCommand>& command);
    bool ApplyAxisModifiers(bool isAxis, bool isHat, const String* slots, const bool* filled, uint32 code,
                            InputAction action);

    uint32 mCodeCount;
    std::vector<String> mNames;
    std::vector<uint32> mCharacters;
    std::vector<int32> mAxisIndex;
    std::vector<int32> mHatIndex;
    std::vector<AxisRecord> mAxes;
    std::vector<HatRecord> mHats;
    std::vector<BindingEntry> mTables[kModifierTableCount];
    std::vector<SmartPtr<ToolMenuCommand>> mCommands[kModifierTableCount];
    int32 mHeldCount = 0;
    std::set<uint32> mModifierKeys;
    SmartPtr<JoystickButtonMap> mButtonMap;
    float mRumbleRemaining = 0.0f;
    bool mRumbleRunning = false;
    bool mRumbleFresh = false;
};

// The binding text of "TOOLMENU_INPUT" gathered from a tool menu's commands
// (each sequence followed by one space), with the sequences and the command
// of each (a sequence bound by two commands stays with the first).
String GatherToolMenuBindings(const ToolMenu* menu, std::vector<String>& sequences,
                              std::vector<SmartPtr<ToolMenuCommand>>& commands);

// A device over a buffered source (keyboard, mouse, game controller).
class DirectInputDevice : public InputDevice {
public:
    // source: null leaves the device unavailable (no window).
    DirectInputDevice(InputPlatform* platform, BufferedSource* source, uint32 bufferSize, uint32 stateSize);
    ~DirectInputDevice() override;

    bool IsAvailable() const override { return mSource && InputDevice::IsAvailable(); }
    bool IsConnected() const override { return mSource && InputDevice::IsConnected(); }
    void Update(float dt) override;
    uint32 GetItemSequence() const override;
    void ReadEvents(std::vector<InputRecordEntry>& list, bool wantActions, bool wantRaw, int32 deviceIndex) override;
    void SetModifierState(ModifierMask) override {}
    bool HasPendingItems() const override { return mAcquired && mCursor < mItemCount; }
    void ReleaseAll() override;
    void FlushBuffer() override;
    void Unacquire() override;
    uint32 GetItemCount() const override { return mItemCount; }
    void StopVibration() override;
    void SetVibration(float low, float high, float seconds) override;
    int32 GetDeviceId() const override { return -1; }
    void InitCharacterMap() override {}
    void BuildAxisMap() override;
    bool NextItem(uint32& code, int32& value) override;
    bool IsPressedValue(uint32 value) const override { return (value & 0x80u) != 0; }

    virtual void SetLocked(bool locked) { mLocked = locked; }
    virtual void DiffState(bool force) = 0;

    const uint8* GetState() const { return mState.data(); }
    BufferedSource* GetSource() const { return mSource; }
    uint32 GetItemCapacity() const { return mItemCapacity; }

protected:
    // Appends items for every byte of the block that differs from the
    // previous block (codes from firstCode), unless the items read already
    // end in that state. Grows the item array for this frame when needed.
    void AppendStateDiffItems(uint32 offset, uint32 size, uint32 firstCode, bool force);
    // Items for every byte of a block that is not 0, with the byte (press) or
    // 0 (release), synthetic, time stamp and sequence 0.
    void AppendHeldItems(uint32 offset, uint32 size, bool release);
    void AppendItem(uint32 code, int32 data, uint32 timeStamp, uint32 sequence, bool synthetic);
    void DropItems() {
        mItemCount = 0;
        mCursor = 0;
    }
    int32 ReadInt32(const std::vector<uint8>& state, uint32 offset) const;

    InputPlatform* mPlatform;
    BufferedSource* mSource;
    std::vector<DeviceItem> mItems;
    uint32 mItemCount = 0;
    uint32 mItemCapacity;
    uint32 mBufferSize;
    uint32 mCursor = 0;
    uint32 mStateSize;
    std::vector<uint8> mState;
    std::vector<uint8> mPrevious;
    bool mLocked = false;
    bool mPolled = false;
    bool mForceFeedback = false;
};

class KeyboardDeviceWin : public DirectInputDevice {
public:
    KeyboardDeviceWin(InputPlatform* platform, BufferedSource* source);
    void ResetState(bool release) override;
    void DiffState(bool force) override;
    void InitControlNames() override;
    void InitCharacterMap() override;
    // The United States layout's shift translation of a character code.
    static uint32 ShiftCharacter(uint32 character, bool shift);
};

class MouseDeviceWin : public DirectInputDevice {
public:
    MouseDeviceWin(InputPlatform* platform, BufferedSource* source);
    void Update(float dt) override;
    void ResetState(bool release) override;
    void DiffState(bool force) override;
    void InitControlNames() override;
    bool NextItem(uint32& code, int32& value) override;
    void Unacquire() override;
    void SetLocked(bool locked) override;

    void GetCursorPosition(int32& x, int32& y) const {
        x = mCursorX;
        y = mCursorY;
    }
    void SetCursorPosition(int32 x, int32 y);
    int32 GetWheelDelta() const { return ReadInt32(mState, 8); }

private:
    int32 mCursorX = 0;
    int32 mCursorY = 0;
    int32 mClipWidth = 0;
    int32 mClipHeight = 0;
    bool mClipped = false;
    std::vector<DeviceItem> mPendingReleases;  // wheel codes pressed this frame
};

class JoystickDeviceWin : public DirectInputDevice {
public:
    // list: the game-controller maps; the device takes the map of its
    // product name when the list has one.
    JoystickDeviceWin(InputPlatform* platform, BufferedSource* source, const JoystickTypeList* list);
    void Update(float dt) override;
    void ResetState(bool release) override;
    void DiffState(bool force) override;
    void InitControlNames() override;
};

class GamepadDeviceXBox360 : public InputDevice {
public:
    // platform: null or without pads leaves the pad unavailable.
    GamepadDeviceXBox360(InputPlatform* platform, uint32 userIndex, const SmartPtr<JoystickButtonMap>& map);
    void Update(float dt) override;
    uint32 GetItemSequence() const override { return mState.packet; }
    bool HasPendingItems() const override { return mCursor < mItems.size(); }
    void ReleaseAll() override;
    void ResetState(bool release) override;
    void Unacquire() override;
    uint32 GetItemCount() const override { return uint32(mItems.size()); }
    void StopVibration() override;
    void SetVibration(float low, float high, float seconds) override;
    int32 GetDeviceId() const override { return int32(mUserIndex); }
    void InitControlNames() override;
    void InitCharacterMap() override {}
    void BuildAxisMap() override;
    bool NextItem(uint32& code, int32& value) override;
    bool IsPressedValue(uint32 value) const override { return value != 0; }

    uint32 GetUserIndex() const { return mUserIndex; }

private:
    struct PadItem {
        uint32 code;
        int32 value;
        bool synthetic;
    };
    void Difference(const PadState& from, const PadState& to, bool synthetic);

    InputPlatform* mPlatform;
    uint32 mUserIndex;
    PadState mState;
    float mClock = 0.0f;          // seconds of updates seen
    float mReconnectAt = 0.0f;    // next probe of a missing pad
    std::vector<PadItem> mItems;
    uint32 mCursor = 0;
};
