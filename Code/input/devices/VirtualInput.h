#pragma once
// The virtual input platform: keyboard, mouse, game controllers and four pads
// driven by a script instead of hardware, for headless runs and tests. It
// feeds the same sources the SDL platform feeds, so the devices above it are
// the ones that run on real hardware. Rumble requests are recorded.
#include <memory>
#include <vector>

#include "input/devices/InputPlatform.h"

class VirtualInputPlatform : public InputPlatform {
public:
    // joysticks: how many game controllers are attached (each with the eight
    // axes, four hats and 32 buttons); pads: whether the pad layer exists.
    explicit VirtualInputPlatform(uint32 joysticks = 0, bool pads = true);
    ~VirtualInputPlatform() override;

    // ---- script ----
    void PressKey(uint32 code) { mKeyboard->SetByte(code, 0x80); }
    void ReleaseKey(uint32 code) { mKeyboard->SetByte(code, 0); }
    void MoveMouse(int32 dx, int32 dy);
    void TurnWheel(int32 delta) { mMouse->AddMovement(8, delta); }
    void SetMouseButton(uint32 button, bool down) { mMouse->SetByte(12 + button, down ? 0x80 : 0); }
    void SetJoystickAxis(uint32 joystick, uint32 offset, int32 value) { mJoysticks[joystick]->SetValue(offset, value); }
    void SetJoystickHat(uint32 joystick, uint32 hat, int32 angle) { mJoysticks[joystick]->SetValue(32 + 4 * hat, angle); }
    void SetJoystickButton(uint32 joystick, uint32 button, bool down) {
        mJoysticks[joystick]->SetByte(48 + button, down ? 0x80 : 0);
    }
    void ConnectPad(uint32 index, bool connected);
    bool IsPadConnected(uint32 index) const { return mPadConnected[index]; }
    // Changes a pad's record (the packet number grows with every change).
    void SetPadButtons(uint32 index, uint16 buttons);
    void SetPadTriggers(uint32 index, uint8 left, uint8 right);
    void SetPadSticks(uint32 index, int16 lx, int16 ly, int16 rx, int16 ry);
    void SetClientSize(int32 width, int32 height) {
        mWidth = width;
        mHeight = height;
    }
    void SetSystemCursorFails(bool fails) { mCursorFails = fails; }

    // ---- what the devices did ----
    struct Motors {
        uint16 left = 0;
        uint16 right = 0;
        uint32 changes = 0;  // how often the speeds changed
    };
    const Motors& GetPadMotors(uint32 index) const { return mMotors[index]; }
    bool IsCursorShown() const { return mCursorShown; }
    bool IsClipped() const { return mClipped; }

    // ---- InputPlatform ----
    BufferedSource* GetKeyboard() override { return mKeyboard.get(); }
    BufferedSource* GetMouse() override { return mMouse.get(); }
    uint32 GetJoystickCount() const override { return uint32(mJoysticks.size()); }
    BufferedSource* GetJoystick(uint32 index) override { return mJoysticks[index].get(); }
    bool HasPads() const override { return mHasPads; }
    bool GetPadState(uint32 userIndex, PadState& out) override;
    void SetPadMotors(uint32 userIndex, uint16 left, uint16 right) override;
    ModifierMask GetAsyncModifiers() const override;
    bool GetClientSize(int32& width, int32& height) const override;
    bool GetSystemCursor(int32& x, int32& y) const override;
    bool SetSystemCursor(int32 x, int32 y) override;
    void SetCaptured(bool captured) override { mCaptured = captured; }
    bool IsCaptured() const override { return mCaptured; }
    void SetClipped(bool clipped) override { mClipped = clipped; }
    void SetCursorShown(bool shown) override { mCursorShown = shown; }

private:
    std::unique_ptr<BufferedSource> mKeyboard;
    std::unique_ptr<BufferedSource> mMouse;
    std::vector<std::unique_ptr<BufferedSource>> mJoysticks;
    bool mHasPads;
    bool mPadConnected[kPadCount] = {};
    PadState mPads[kPadCount];
    Motors mMotors[kPadCount];
    int32 mWidth = 640;
    int32 mHeight = 480;
    int32 mCursorX = 0;
    int32 mCursorY = 0;
    bool mCursorFails = false;
    bool mCaptured = false;
    bool mClipped = false;
    bool mCursorShown = true;
};

// Sets up the object kinds of the standard source layouts.
void SetupKeyboardSource(BufferedSource& source);
void SetupMouseSource(BufferedSource& source);
// axes: which of the eight axes exist (bit i: offset 4 i); hats: how many.
void SetupJoystickSource(BufferedSource& source, uint32 axes, uint32 hats, uint32 buttons);
