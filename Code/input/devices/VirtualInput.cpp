#include "input/devices/VirtualInput.h"

#include <algorithm>

void SetupKeyboardSource(BufferedSource& source) {
    for (uint32 code = 0; code < kKeyboardCodeCount; ++code) source.SetObjectKind(code, kObjectButton);
}

void SetupMouseSource(BufferedSource& source) {
    for (uint32 offset : {0u, 4u, 8u}) source.SetObjectKind(offset, kObjectRelativeAxis);
    for (uint32 b = 12; b < 20; ++b) source.SetObjectKind(b, kObjectButton);
}

void SetupJoystickSource(BufferedSource& source, uint32 axes, uint32 hats, uint32 buttons) {
    for (uint32 i = 0; i < 8; ++i)
        if (axes & (1u << i)) source.SetObjectKind(4 * i, kObjectAbsoluteAxis);
    for (uint32 h = 0; h < std::min(hats, 4u); ++h) {
        source.SetObjectKind(32 + 4 * h, kObjectHat);
        source.SetValue(32 + 4 * h, -1);  // centred
    }
    for (uint32 b = 0; b < std::min(buttons, 32u); ++b) source.SetObjectKind(48 + b, kObjectButton);
}

VirtualInputPlatform::VirtualInputPlatform(uint32 joysticks, bool pads) : mHasPads(pads) {
    mKeyboard = std::make_unique<BufferedSource>(*this, kKeyboardCodeCount, 256);
    SetupKeyboardSource(*mKeyboard);
    mMouse = std::make_unique<BufferedSource>(*this, kMouseCodeCount, 256);
    SetupMouseSource(*mMouse);
    for (uint32 j = 0; j < joysticks; ++j) {
        auto source = std::make_unique<BufferedSource>(*this, kJoystickCodeCount, 256);
        SetupJoystickSource(*source, 0xFF, 4, 32);
        source->SetProductName("Virtual Controller");
        mJoysticks.push_back(std::move(source));
    }
}

VirtualInputPlatform::~VirtualInputPlatform() = default;

void VirtualInputPlatform::MoveMouse(int32 dx, int32 dy) {
    mMouse->AddMovement(0, dx);
    mMouse->AddMovement(4, dy);
    mCursorX = std::clamp(mCursorX + dx, 0, mWidth);
    mCursorY = std::clamp(mCursorY + dy, 0, mHeight);
}

void VirtualInputPlatform::ConnectPad(uint32 index, bool connected) {
    if (mPadConnected[index] == connected) return;
    mPadConnected[index] = connected;
    ++mPads[index].packet;
}

void VirtualInputPlatform::SetPadButtons(uint32 index, uint16 buttons) {
    mPads[index].buttons = buttons;
    ++mPads[index].packet;
}

void VirtualInputPlatform::SetPadTriggers(uint32 index, uint8 left, uint8 right) {
    mPads[index].leftTrigger = left;
    mPads[index].rightTrigger = right;
    ++mPads[index].packet;
}

void VirtualInputPlatform::SetPadSticks(uint32 index, int16 lx, int16 ly, int16 rx, int16 ry) {
    PadState& p = mPads[index];
    p.thumbLX = lx;
    p.thumbLY = ly;
    p.thumbRX = rx;
    p.thumbRY = ry;
    ++p.packet;
}

bool VirtualInputPlatform::GetPadState(uint32 userIndex, PadState& out) {
    if (!mHasPads || userIndex >= kPadCount || !mPadConnected[userIndex]) return false;
    out = mPads[userIndex];
    return true;
}

void VirtualInputPlatform::SetPadMotors(uint32 userIndex, uint16 left, uint16 right) {
    if (userIndex >= kPadCount) return;
    Motors& m = mMotors[userIndex];
    if (m.left == left && m.right == right) return;
    m.left = left;
    m.right = right;
    ++m.changes;
}

ModifierMask VirtualInputPlatform::GetAsyncModifiers() const {
    auto down = [this](uint32 code) { return mKeyboard->GetByte(code) != 0; };
    ModifierMask mask = 0;
    if (down(29) || down(157)) mask |= kModifierCtrl;
    if (down(42) || down(54)) mask |= kModifierShift;
    if (down(56) || down(184)) mask |= kModifierAlt;
    return mask;
}

bool VirtualInputPlatform::GetClientSize(int32& width, int32& height) const {
    width = mWidth;
    height = mHeight;
    return true;
}

bool VirtualInputPlatform::GetSystemCursor(int32& x, int32& y) const {
    if (mCursorFails) return false;
    x = mCursorX;
    y = mCursorY;
    return true;
}

bool VirtualInputPlatform::SetSystemCursor(int32 x, int32 y) {
    if (mCursorFails) return false;
    mCursorX = x;
    mCursorY = y;
    return true;
}
