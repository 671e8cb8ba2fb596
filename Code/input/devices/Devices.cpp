// The buffered device and the four concrete devices.
#include <algorithm>
#include <cstring>

#include "input/KeyBindings.h"
#include "input/devices/InputDevice.h"

// ---------------------------------------------------------------------------
// DirectInputDevice

DirectInputDevice::DirectInputDevice(InputPlatform* platform, BufferedSource* source, uint32 bufferSize,
                                     uint32 stateSize)
    : InputDevice(stateSize),
      mPlatform(platform),
      mSource(source),
      mItemCapacity(bufferSize),
      mBufferSize(bufferSize),
      mStateSize(stateSize) {
    mState.assign(stateSize, 0);
    mPrevious.assign(stateSize, 0);
    if (!platform || !source) return;  // no window: the device stays unavailable
    mForceFeedback = source->HasForceFeedback();
    mItems.assign(bufferSize, DeviceItem{});
    mAvailable = true;
}

DirectInputDevice::~DirectInputDevice() {
    if (mSource) {
        mSource->StopForce();
        if (mAcquired) mSource->Unacquire();
    }
}

int32 DirectInputDevice::ReadInt32(const std::vector<uint8>& state, uint32 offset) const {
    int32 v = 0;
    if (offset + 4 <= state.size()) std::memcpy(&v, &state[offset], 4);
    return v;
}

void DirectInputDevice::Update(float dt) {
    InputDevice::Update(dt);
    // Last frame's items never play twice, whatever fails below; a growth of
    // the item array lasts one frame.
    DropItems();
    mItemCapacity = mBufferSize;
    if (!IsAvailable()) return;
    if (!mAcquired) {
        if (!mSource->Acquire()) return;
        mAcquired = true;
        FlushBuffer();
    }
    mPrevious = mState;
    std::fill(mState.begin(), mState.end(), uint8(0));
    if (!mSource->ReadState(mState.data(), mStateSize)) {
        mAcquired = false;
        return;
    }
    if (mItems.size() < mItemCapacity) mItems.resize(mItemCapacity);
    uint32 count = 0;
    bool overflow = false;
    if (!mSource->ReadBuffer(mItems.data(), mItemCapacity, count, overflow)) {
        mAcquired = false;
        return;
    }
    mItemCount = count;
    for (uint32 i = 0; i < count; ++i) mItems[i].appData = 0;
    if (overflow && mState != mPrevious) DiffState(true);
}

uint32 DirectInputDevice::GetItemSequence() const { return mCursor < mItemCount ? mItems[mCursor].sequence : 0; }

void DirectInputDevice::ReadEvents(std::vector<InputRecordEntry>& list, bool wantActions, bool wantRaw,
                                   int32 deviceIndex) {
    // The modifier keys held right now select the layer, bypassing the
    // pending mask.
    if (mPlatform) mCurrentMask = mPlatform->GetAsyncModifiers();
    InputDevice::ReadEvents(list, wantActions, wantRaw, deviceIndex);
}

void DirectInputDevice::ReleaseAll() {
    if (!IsAvailable() || !mAcquired) return;
    mPrevious = mState;
    std::fill(mState.begin(), mState.end(), uint8(0));
    DropItems();
    DiffState(false);
}

void DirectInputDevice::FlushBuffer() {
    if (IsAvailable() && mAcquired) mSource->FlushBuffer();
}

void DirectInputDevice::Unacquire() {
    std::fill(mState.begin(), mState.end(), uint8(0));
    std::fill(mPrevious.begin(), mPrevious.end(), uint8(0));
    DropItems();
    if (mSource && mAcquired) mSource->Unacquire();
    mAcquired = false;
}

void DirectInputDevice::StopVibration() {
    if (mSource) mSource->StopForce();
    StopRumbleTimer();
}

void DirectInputDevice::SetVibration(float low, float high, float seconds) {
    if (!mForceFeedback || !mSource) return;
    int32 magnitude = int32(std::min(low + high, 1.0f) * 10000.0f);
    if (!mSource->StartForce(magnitude, seconds)) return;
    StartRumbleTimer(seconds);
}

void DirectInputDevice::BuildAxisMap() {
    if (!mSource) return;
    for (uint32 offset = 0; offset < mStateSize; ++offset) {
        int32 kind = mSource->GetObjectKind(offset);
        if (kind == kObjectAbsoluteAxis)
            AddAxisRecord(offset, kInputAbsolute);
        else if (kind == kObjectRelativeAxis)
            AddAxisRecord(offset, kInputRelative);
        else if (kind == kObjectHat)
            AddHatRecord(offset);
    }
}

bool DirectInputDevice::NextItem(uint32& code, int32& value) {
    const DeviceItem& item = mItems[mCursor++];
    code = item.offset;
    value = item.data;
    return item.appData != 0;
}

void DirectInputDevice::AppendItem(uint32 code, int32 data, uint32 timeStamp, uint32 sequence, bool synthetic) {
    if (mItemCount >= mItems.size()) mItems.resize(mItemCount + 1);
    mItems[mItemCount++] = DeviceItem{code, data, timeStamp, sequence, synthetic ? 1u : 0u};
    mItemCapacity = std::max(mItemCapacity, mItemCount);
}

void DirectInputDevice::AppendStateDiffItems(uint32 offset, uint32 size, uint32 firstCode, bool force) {
    std::vector<uint32> differing;
    for (uint32 i = 0; i < size; ++i)
        if (mState[offset + i] != mPrevious[offset + i]) differing.push_back(i);
    const uint32 readCount = mItemCount;
    if (force || readCount + differing.size() > mItemCapacity) {
        mItemCapacity += uint32(differing.size());
        mItems.resize(std::max<size_t>(mItems.size(), mItemCapacity));
    }
    uint32 timeStamp = readCount ? mItems[readCount - 1].timeStamp : 0;
    uint32 sequence = readCount ? mItems[readCount - 1].sequence : 0;
    for (uint32 i : differing) {
        uint32 code = firstCode + i;
        int32 data = mState[offset + i];
        bool settled = false;
        for (uint32 k = readCount; k-- > 0;) {
            if (mItems[k].offset == code) {
                settled = mItems[k].data == data;
                break;
            }
        }
        if (!settled) AppendItem(code, data, timeStamp, sequence, false);
    }
}

void DirectInputDevice::AppendHeldItems(uint32 offset, uint32 size, bool release) {
    for (uint32 i = 0; i < size; ++i) {
        uint8 byte = mState[offset + i];
        if (byte) AppendItem(offset + i, release ? 0 : byte, 0, 0, true);
    }
}

// ---------------------------------------------------------------------------
// Keyboard

KeyboardDeviceWin::KeyboardDeviceWin(InputPlatform* platform, BufferedSource* source)
    : DirectInputDevice(platform, source, 256, kKeyboardCodeCount) {
    ResetCodes();
}

void KeyboardDeviceWin::InitControlNames() {
    for (uint32 c = 0; c < kKeyboardCodeCount; ++c) SetName(c, GetKeyboardControlName(c));
}

void KeyboardDeviceWin::InitCharacterMap() {
    struct Range {
        uint32 first, last, character;
    };
    static const Range kRanges[] = {
        {1, 1, 27},     {2, 10, 49},    {11, 11, 48},   {12, 12, 45},   {13, 13, 61},   {14, 14, 8},
        {15, 15, 9},    {26, 26, 91},   {27, 27, 93},   {28, 28, 13},   {39, 39, 59},   {40, 40, 39},
        {41, 41, 126},  {43, 43, 92},   {51, 51, 44},   {52, 52, 46},   {53, 53, 47},   {55, 55, 42},
        {57, 57, 32},   {71, 73, 55},   {74, 74, 45},   {75, 77, 52},   {78, 78, 43},   {79, 81, 49},
        {82, 82, 48},   {145, 145, 64}, {146, 146, 58}, {147, 147, 95}, {156, 156, 13}, {199, 199, 10},
        {200, 200, 2},  {201, 201, 6},  {203, 203, 1},  {205, 205, 3},  {207, 207, 11}, {208, 208, 4},
        {209, 209, 7},  {210, 210, 5},  {211, 211, 127},
    };
    for (const Range& r : kRanges)
        for (uint32 c = r.first; c <= r.last; ++c) SetCharacter(c, r.character + (c - r.first));
    static const char kLetters[][11] = {"QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"};
    static const uint32 kFirst[] = {16, 30, 44};
    for (int32 row = 0; row < 3; ++row)
        for (uint32 i = 0; kLetters[row][i]; ++i) SetCharacter(kFirst[row] + i, uint32(kLetters[row][i]));
}

uint32 KeyboardDeviceWin::ShiftCharacter(uint32 character, bool shift) {
    uint32 low = character & 0xFFu;
    uint32 high = character & ~0xFFu;
    if (low >= 65 && low <= 90) return shift ? character : high | (low + 32);
    if (!shift) return character;
    static const uint8 kShifted[][2] = {{39, 34}, {44, 60}, {45, 95}, {46, 62}, {47, 63}, {48, 41}, {49, 33},
                                        {50, 64}, {51, 35}, {52, 36}, {53, 37}, {54, 94}, {55, 38}, {56, 42},
                                        {57, 40}, {59, 58}, {61, 43}, {91, 123}, {92, 124}, {93, 125}};
    for (const auto& pair : kShifted)
        if (pair[0] == low) return high | pair[1];
    return character;
}

void KeyboardDeviceWin::ResetState(bool release) {
    DropItems();
    AppendHeldItems(0, kKeyboardCodeCount, release);
}

void KeyboardDeviceWin::DiffState(bool force) { AppendStateDiffItems(0, kKeyboardCodeCount, 0, force); }

// ---------------------------------------------------------------------------
// Mouse

MouseDeviceWin::MouseDeviceWin(InputPlatform* platform, BufferedSource* source)
    : DirectInputDevice(platform, source, 256, kMouseCodeCount) {
    ResetCodes();
}

void MouseDeviceWin::InitControlNames() {
    for (uint32 c = 0; c < kMouseCodeCount; ++c) SetName(c, GetMouseControlName(c));
    SetName(8, "");  // the wheel axis
}

bool MouseDeviceWin::NextItem(uint32& code, int32& value) {
    const DeviceItem item = mItems[mCursor];
    bool synthetic = DirectInputDevice::NextItem(code, value);
    if (code == 8) {
        code = value < 0 ? 10 : 9;
        value = 255;
        bool pending = false;
        for (const DeviceItem& r : mPendingReleases) pending = pending || r.offset == code;
        // Each wheel code pressed this frame is released in the next one,
        // so turning both ways within a frame leaves nothing held.
        if (!pending) mPendingReleases.push_back(DeviceItem{code, 0, item.timeStamp, 0, item.appData});
    } else if (code == 0 || code == 4) {
        (code == 0 ? mCursorX : mCursorY) += value;
        if (mAcquired && mClipped) {
            mCursorX = std::clamp(mCursorX, 0, mClipWidth - 1);
            mCursorY = std::clamp(mCursorY, 0, mClipHeight - 1);
        }
    }
    return synthetic;
}

void MouseDeviceWin::Update(float dt) {
    if (!mAcquired && !mLocked && mPlatform && mSource) {
        int32 x = 0, y = 0;
        if (!mPlatform->GetSystemCursor(x, y)) return;
        mCursorX = x;
        mCursorY = y;
    }
    DirectInputDevice::Update(dt);
    if (mAcquired) {
        if (!mPlatform->IsCaptured()) mPlatform->SetCaptured(true);
        int32 w = 0, h = 0;
        if (mPlatform->GetClientSize(w, h) && (!mClipped || w + 1 != mClipWidth || h + 1 != mClipHeight)) {
            mPlatform->SetClipped(true);
            mClipWidth = w + 1;
            mClipHeight = h + 1;
            mClipped = true;
        }
    }
    for (const DeviceItem& r : mPendingReleases) AppendItem(r.offset, r.data, r.timeStamp, r.sequence, r.appData != 0);
    mPendingReleases.clear();
    if (!mAcquired) DropItems();
}

void MouseDeviceWin::Unacquire() {
    if (mAcquired && mPlatform) {
        mPlatform->SetCaptured(false);
        mPlatform->SetClipped(false);
        mPlatform->SetCursorShown(true);
        mClipped = false;
    }
    DirectInputDevice::Unacquire();
}

void MouseDeviceWin::SetLocked(bool locked) {
    DirectInputDevice::SetLocked(locked);
    if (locked && mPlatform) mPlatform->SetCursorShown(false);
}

void MouseDeviceWin::SetCursorPosition(int32 x, int32 y) {
    if (mAcquired && mPlatform) {
        if (!mPlatform->SetSystemCursor(x, y)) return;
    }
    mCursorX = x;
    mCursorY = y;
}

void MouseDeviceWin::ResetState(bool release) {
    DropItems();
    AppendHeldItems(12, 8, release);
}

void MouseDeviceWin::DiffState(bool force) { AppendStateDiffItems(12, 8, 12, force); }

// ---------------------------------------------------------------------------
// Game controller

JoystickDeviceWin::JoystickDeviceWin(InputPlatform* platform, BufferedSource* source, const JoystickTypeList* list)
    : DirectInputDevice(platform, source, 256, kJoystickCodeCount) {
    if (source && list) {
        SmartPtr<JoystickButtonMap> map;
        if (list->FindMap(source->GetProductName(), map)) SetButtonMap(map);
    }
    ResetCodes();
}

void JoystickDeviceWin::InitControlNames() {
    for (uint32 c = 0; c < kJoystickCodeCount; ++c) SetName(c, GetJoystickControlName(c));
}

void JoystickDeviceWin::Update(float dt) {
    DirectInputDevice::Update(dt);
    if (!mAcquired) {
        DropItems();
        return;
    }
    // One item per axis and frame, with its latest value, ahead of the rest.
    uint32 kept = 0;
    for (uint32 i = 0; i < mItemCount; ++i) {
        uint32 offset = mItems[i].offset;
        if (offset < 32 && offset % 4 == 0) continue;
        mItems[kept++] = mItems[i];
    }
    mItemCount = kept;
    for (uint32 code = 0; code < 32; code += 4) {
        int32 now = ReadInt32(mState, code);
        if (now != ReadInt32(mPrevious, code)) AppendItem(code, now, 0, 0, false);
    }
}

void JoystickDeviceWin::ResetState(bool release) {
    DropItems();
    auto value = [&](uint32 code, int32 rest) {
        int32 now = ReadInt32(mState, code);
        if (now != rest) AppendItem(code, release ? rest : now, 0, 0, true);
    };
    for (uint32 code : {12u, 16u, 20u, 0u, 4u, 8u}) value(code, 0);
    for (uint32 code = 48; code < 80; ++code)
        if (mState[code]) AppendItem(code, release ? 0 : mState[code], 0, 0, true);
    for (uint32 code = 32; code < 48; code += 4) value(code, -1);
    for (uint32 code : {24u, 28u}) value(code, 0);
}

void JoystickDeviceWin::DiffState(bool force) { AppendStateDiffItems(48, 32, 48, force); }

// ---------------------------------------------------------------------------
// Pad

GamepadDeviceXBox360::GamepadDeviceXBox360(InputPlatform* platform, uint32 userIndex,
                                           const SmartPtr<JoystickButtonMap>& map)
    : InputDevice(kGamepadCodeCount), mPlatform(platform), mUserIndex(userIndex) {
    mAvailable = platform && platform->HasPads();
    SetButtonMap(map);
    ResetCodes();
}

void GamepadDeviceXBox360::InitControlNames() {
    for (uint32 c = 0; c < kGamepadCodeCount; ++c) SetName(c, GetGamepadControlName(c));
}

void GamepadDeviceXBox360::BuildAxisMap() {
    for (uint32 code = 14; code < 20; ++code) {
        AddAxisRecord(code, kInputAbsolute);
        // Triggers read 0 or 1 (see Update), so a pulled trigger reads 1.
        EditAxisRecord(code)->unitFactor = code < 16 ? 1.0f : 1.0f / 32768.0f;
    }
}

void GamepadDeviceXBox360::Difference(const PadState& from, const PadState& to, bool synthetic) {
    static const struct {
        uint16 mask;
        uint32 code;
    } kButtons[] = {{kPadStart, 4}, {kPadBack, 5}, {kPadLeftThumb, 6}, {kPadRightThumb, 7}, {kPadLB, 8},
                    {kPadRB, 9},    {kPadA, 10},   {kPadB, 11},        {kPadX, 12},         {kPadY, 13},
                    {kPadUp, 0},    {kPadDown, 1}, {kPadLeft, 2},      {kPadRight, 3}};
    for (const auto& b : kButtons)
        if ((from.buttons ^ to.buttons) & b.mask) mItems.push_back({b.code, (to.buttons & b.mask) ? 1 : 0, synthetic});
    const int32 before[6] = {from.leftTrigger, from.rightTrigger, from.thumbLX, -int32(from.thumbLY), from.thumbRX,
                             -int32(from.thumbRY)};
    const int32 after[6] = {to.leftTrigger, to.rightTrigger, to.thumbLX, -int32(to.thumbLY), to.thumbRX,
                            -int32(to.thumbRY)};
    for (uint32 i = 0; i < 6; ++i)
        if (before[i] != after[i]) mItems.push_back({14 + i, after[i], synthetic});
}

void GamepadDeviceXBox360::Update(float dt) {
    InputDevice::Update(dt);
    mClock += dt;
    if (!mAvailable) return;
    mItems.clear();
    mCursor = 0;
    if (!mAcquired) {
        if (mClock < mReconnectAt) return;
        mReconnectAt = mClock + 1.0f + 0.1f * float(mUserIndex);
    }
    PadState old = mState;
    PadState now;
    bool connected = mPlatform->GetPadState(mUserIndex, now);
    if (!connected) now = PadState{};
    // Triggers read as buttons (0 or 1) in every frame.
    now.leftTrigger = now.leftTrigger > 30 ? 1 : 0;
    now.rightTrigger = now.rightTrigger > 30 ? 1 : 0;
    if (connected != mAcquired) {
        Difference(old, now, true);
        mAcquired = connected;
        mState = now;
    } else if (connected) {
        if (now.packet != old.packet) Difference(old, now, false);
        mState = now;
    }
}

void GamepadDeviceXBox360::ReleaseAll() {
    if (!mAvailable || !mAcquired) return;
    mItems.clear();
    mCursor = 0;
    PadState zero;
    zero.packet = mState.packet;
    Difference(mState, zero, false);
}

void GamepadDeviceXBox360::ResetState(bool release) {
    if (!mAvailable || !mAcquired) return;
    mItems.clear();
    mCursor = 0;
    PadState zero;
    zero.packet = mState.packet;
    if (release)
        Difference(mState, zero, true);
    else
        Difference(zero, mState, true);
}

void GamepadDeviceXBox360::Unacquire() {
    mItems.clear();
    mCursor = 0;
    mState = PadState{};
    mAcquired = false;
}

void GamepadDeviceXBox360::SetVibration(float low, float high, float seconds) {
    if (!mPlatform) return;
    auto speed = [](float v) { return uint16(std::clamp(v, 0.0f, 1.0f) * 65535.0f); };
    mPlatform->SetPadMotors(mUserIndex, speed(low), speed(high));
    StartRumbleTimer(seconds);
}

void GamepadDeviceXBox360::StopVibration() {
    if (mPlatform) mPlatform->SetPadMotors(mUserIndex, 0, 0);
    StopRumbleTimer();
}

bool GamepadDeviceXBox360::NextItem(uint32& code, int32& value) {
    const PadItem& item = mItems[mCursor++];
    code = item.code;
    value = item.value;
    return item.synthetic;
}
