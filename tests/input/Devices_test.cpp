#include <gtest/gtest.h>

#include <cmath>

#include "input/devices/InputDevice.h"
#include "support/InputRig.h"

namespace {

constexpr float kFrame = 1.0f / 60.0f;

struct Seen {
    InputAction action;
    float value;
    bool synthetic;
    bool operator==(const Seen& o) const {
        return action == o.action && std::fabs(value - o.value) < 1e-4f && synthetic == o.synthetic;
    }
};

std::ostream& operator<<(std::ostream& out, const Seen& s) {
    return out << "{" << s.action << ", " << s.value << (s.synthetic ? ", synthetic}" : "}");
}

// One device over the virtual platform, compiled with an allow-all filter.
class DeviceTest : public ::testing::Test {
protected:
    DeviceTest() : platform(1, true) {
        bindings = NewObject<KeyBindings>(KeyBindings::GetTypeDesc());
        filter = MakeAllowAllFilter();
    }
    void Bind(InputAction action, const char* text) { bindings->SetBinding(action, String(text)); }
    void Compile(InputDevice& d) { d.ApplyBindings(bindings.Get(), filter.Get(), nullptr); }
    // One frame of the device: update, then every item with an action.
    std::vector<Seen> Frame(InputDevice& d, float dt = kFrame) {
        d.Update(dt);
        return Read(d);
    }
    std::vector<Seen> Read(InputDevice& d) {
        std::vector<InputRecordEntry> list;
        d.ReadEvents(list, true, true, 0);
        std::vector<Seen> out;
        for (const InputRecordEntry& e : list) {
            lastRaw.push_back(e.mRaw);
            if (e.mEvent.mAction != kActionNotMapped)
                out.push_back({e.mEvent.mAction, e.mEvent.mData, e.mEvent.mSynthetic != 0});
        }
        return out;
    }

    VirtualInputPlatform platform;
    SmartPtr<KeyBindings> bindings;
    SmartPtr<InputFilter> filter;
    std::vector<RawInputEvent> lastRaw;
};

using V = std::vector<Seen>;

}  // namespace

TEST_F(DeviceTest, WheelNotchesPressInOneFrameAndReleaseInTheNext) {
    MouseDeviceWin mouse(&platform, platform.GetMouse());
    Bind(24, "MOUSE_WHEELUP");
    Bind(25, "MOUSE_WHEELDOWN");
    Compile(mouse);
    Frame(mouse);

    platform.TurnWheel(120);
    EXPECT_EQ(Frame(mouse), (V{{24, 1, false}}));
    EXPECT_EQ(Frame(mouse), (V{{24, -1, false}}));
    EXPECT_EQ(Frame(mouse), V{});

    // Two notches in one frame: the second press is suppressed.
    platform.TurnWheel(120);
    platform.TurnWheel(120);
    EXPECT_EQ(Frame(mouse), (V{{24, 1, false}}));
    EXPECT_EQ(Frame(mouse), (V{{24, -1, false}}));

    // Both ways in one frame: both codes are released in the next.
    platform.TurnWheel(120);
    platform.TurnWheel(-120);
    EXPECT_EQ(Frame(mouse), (V{{24, 1, false}, {25, 1, false}}));
    EXPECT_EQ(Frame(mouse), (V{{24, -1, false}, {25, -1, false}}));
    EXPECT_EQ(Frame(mouse), V{});
}

TEST_F(DeviceTest, CursorStopsAtTheClientAreaWhileAcquired) {
    MouseDeviceWin mouse(&platform, platform.GetMouse());
    Compile(mouse);
    platform.SetClientSize(320, 200);
    Frame(mouse);
    ASSERT_TRUE(mouse.IsConnected());
    EXPECT_TRUE(platform.IsClipped());

    struct Step {
        int32 dx, dy, x, y;
    } steps[] = {{-50, -50, 0, 0}, {100, 40, 100, 40}, {10000, 10000, 320, 200}, {-20, 0, 300, 200}};
    for (const Step& s : steps) {
        platform.MoveMouse(s.dx, s.dy);
        Frame(mouse);
        int32 x = -1, y = -1;
        mouse.GetCursorPosition(x, y);
        EXPECT_EQ(x, s.x);
        EXPECT_EQ(y, s.y);
    }
    mouse.Unacquire();
    EXPECT_FALSE(platform.IsClipped());
    EXPECT_TRUE(platform.IsCursorShown());
}

TEST_F(DeviceTest, ControllerAxisGivesOneItemPerFrameWithItsLatestValue) {
    JoystickDeviceWin joystick(&platform, platform.GetJoystick(0), nullptr);
    Bind(0, "JOY_X");
    Bind(24, "JOY_B0");
    Compile(joystick);
    Frame(joystick);
    platform.SetJoystickButton(0, 0, true);
    platform.SetJoystickAxis(0, 0, 1000);
    platform.SetJoystickAxis(0, 0, 2000);
    platform.SetJoystickAxis(0, 0, 5000);
    // The axis item carries sequence 0, so the manager's sort puts it ahead
    // of the frame's other input.
    EXPECT_EQ(Frame(joystick), (V{{24, 1, false}, {0, 0.5f, false}}));
    EXPECT_EQ(Frame(joystick), V{});
}

TEST_F(DeviceTest, DeadZoneRescalesTheLiveRange) {
    JoystickDeviceWin joystick(&platform, platform.GetJoystick(0), nullptr);
    Bind(0, "JOY_X:DEADZONE=0.2:SCALE=2");
    Bind(1, "JOY_Y:INVERT=1");
    Compile(joystick);
    Frame(joystick);
    struct Case {
        int32 raw;
        float value;
    } cases[] = {{6000, 1.0f}, {1000, 0.0f}, {-6000, -1.0f}, {2000, 0.0f}, {10000, 2.0f}};
    for (const Case& c : cases) {
        ConvertedValue v = joystick.ConvertAxis(uint32(joystick.FindCode(String("JOY_X"))), c.raw, false);
        EXPECT_EQ(v.type, kInputAbsolute);
        EXPECT_EQ(v.action, 0);
        EXPECT_NEAR(v.value, c.value, 1e-5f) << c.raw;
    }
    platform.SetJoystickAxis(0, 4, 2500);
    EXPECT_EQ(Frame(joystick), (V{{1, -0.25f, false}}));
}

TEST_F(DeviceTest, HatDirectionsPressAndRelease) {
    JoystickDeviceWin joystick(&platform, platform.GetJoystick(0), nullptr);
    Bind(44, "JOY_POV0:Y_AXIS=1");
    Bind(43, "JOY_POV0:X_AXIS=1");
    Compile(joystick);
    Frame(joystick);
    struct Step {
        int32 angle;
        V seen;
    } steps[] = {
        {0, {{44, 1, false}}},
        {-1, {{44, -1, false}}},
        {4500, {}},                               // diagonals give nothing
        {0, {{44, 1, false}}},
        {9000, {{44, -1, false}, {43, 1, false}}},  // straight to another direction
        {13500, {}},
        {-1, {{43, -1, false}}},
    };
    for (const Step& s : steps) {
        platform.SetJoystickHat(0, 0, s.angle);
        EXPECT_EQ(Frame(joystick), s.seen) << "angle " << s.angle;
    }
}

TEST_F(DeviceTest, PadUnplugReleasesAndReplugPressesWhatIsHeld) {
    SmartPtr<JoystickButtonMap> noMap;
    GamepadDeviceXBox360 pad(&platform, 0, noMap);
    Bind(24, "XBOX_A");
    Bind(25, "XBOX_LT");
    Bind(1, "XBOX_LY");
    Compile(pad);
    platform.ConnectPad(0, true);
    platform.SetPadButtons(0, kPadA);
    platform.SetPadTriggers(0, 40, 0);
    // The connection frame presses what is held; triggers read 0 or 1 there
    // too, and a pulled trigger bound as an axis reads 1.
    V connect = Frame(pad);
    EXPECT_EQ(connect, (V{{24, 1, true}, {25, 1, true}}));
    EXPECT_TRUE(pad.IsConnected());

    platform.SetPadTriggers(0, 20, 0);
    EXPECT_EQ(Frame(pad), (V{{25, 0, false}}));
    platform.SetPadTriggers(0, 40, 0);
    EXPECT_EQ(Frame(pad), (V{{25, 1, false}}));
    platform.SetPadTriggers(0, 200, 0);  // still 1: nothing changes
    EXPECT_EQ(Frame(pad), V{});

    platform.SetPadSticks(0, 0, 32767, 0, 0);
    V up = Frame(pad);
    ASSERT_EQ(up.size(), 1u);
    EXPECT_EQ(up[0].action, 1);
    EXPECT_NEAR(up[0].value, -32767.0f / 32768.0f, 1e-6f);
    platform.SetPadSticks(0, 0, 0, 0, 0);
    Frame(pad);

    platform.ConnectPad(0, false);
    EXPECT_EQ(Frame(pad), (V{{24, -1, true}, {25, 0, true}}));
    EXPECT_FALSE(pad.IsConnected());

    // Plugged back in with A held: probed about once a second.
    platform.ConnectPad(0, true);
    platform.SetPadTriggers(0, 0, 0);
    float waited = 0.0f;
    V seen;
    while (seen.empty() && waited < 2.0f) {
        waited += kFrame;
        seen = Frame(pad);
    }
    EXPECT_EQ(seen, (V{{24, 1, true}}));
    EXPECT_LE(waited, 1.0f + kFrame);
    EXPECT_GT(waited, 0.5f);
}

TEST_F(DeviceTest, OnlyF4AndReturnReadTheModifierTables) {
    KeyboardDeviceWin keyboard(&platform, platform.GetKeyboard());
    Bind(24, "KEY_A");
    Bind(25, "CTRL+KEY_A");
    Bind(26, "KEY_RETURN");
    Bind(27, "CTRL+KEY_RETURN");
    Bind(28, "KEY_F4");
    Bind(29, "CTRL+KEY_F4");
    Bind(kActionCtrl, "KEY_LCONTROL");
    Bind(30, "CTRL+KEY_LCONTROL");
    Compile(keyboard);
    Frame(keyboard);
    platform.PressKey(kKeyLCtrl);
    platform.PressKey(kKeyA);
    platform.PressKey(kKeyReturn);
    platform.PressKey(kKeyF4);
    EXPECT_EQ(Frame(keyboard), (V{{kActionCtrl, 1, false}, {24, 1, false}, {27, 1, false}, {29, 1, false}}));
    ASSERT_EQ(lastRaw.size(), 4u);
    EXPECT_EQ(lastRaw[1].mCharacter, 65);
    EXPECT_EQ(lastRaw[2].mModifiers, kModifierCtrl);
    EXPECT_EQ(lastRaw[0].mModifiers, 0);  // the modifier key itself reads table 0
}

TEST_F(DeviceTest, NegativeBindingPressesMinusOne) {
    KeyboardDeviceWin keyboard(&platform, platform.GetKeyboard());
    Bind(0, "KEY_A:INVERT=1 KEY_D");
    Compile(keyboard);
    Frame(keyboard);
    platform.PressKey(kKeyA);
    EXPECT_EQ(Frame(keyboard), (V{{0, -1, false}}));
    platform.ReleaseKey(kKeyA);
    EXPECT_EQ(Frame(keyboard), (V{{0, 1, false}}));
}

TEST_F(DeviceTest, BufferOverflowSynthesisesOnlyRealDifferences) {
    KeyboardDeviceWin keyboard(&platform, platform.GetKeyboard());
    Bind(24, "KEY_A");
    Bind(25, "KEY_S");
    Compile(keyboard);
    Frame(keyboard);
    // 300 changes that end where they started: only the buffered ones.
    for (int32 i = 0; i < 150; ++i) {
        platform.PressKey(kKeyA);
        platform.ReleaseKey(kKeyA);
    }
    keyboard.Update(kFrame);
    EXPECT_EQ(keyboard.GetItemCount(), 256u);
    Read(keyboard);
    keyboard.Update(kFrame);  // the rest of the queue
    Read(keyboard);

    // An overflow that leaves a key held: the difference is appended, and
    // the larger item array lasts one frame.
    for (int32 i = 0; i < 150; ++i) {
        platform.PressKey(kKeyA);
        platform.ReleaseKey(kKeyA);
    }
    platform.PressKey(kKeyS);
    keyboard.Update(kFrame);
    EXPECT_EQ(keyboard.GetItemCount(), 257u);
    V seen = Read(keyboard);
    EXPECT_EQ(seen.back(), (Seen{25, 1, false}));
    keyboard.Update(kFrame);
    EXPECT_EQ(keyboard.GetItemCapacity(), 256u);
}

TEST(KeyboardCharacters, ShiftTranslatesLettersAndUsSymbols) {
    struct Case {
        uint32 in;
        bool shift;
        uint32 out;
    } cases[] = {{97, false, 97}, {97, true, 97},   {65, false, 97},  {65, true, 65},   {90, false, 122},
                 {49, true, 33},  {49, false, 49}, {39, true, 34},   {93, true, 125},  {0x131, true, 0x121}, {0x141, false, 0x161},
                 {32, true, 32},  {64, true, 64}};
    for (const Case& c : cases) EXPECT_EQ(KeyboardDeviceWin::ShiftCharacter(c.in, c.shift), c.out) << c.in;
}

TEST(InputDeviceRumble, PadMotorsFollowTheRumbleTimer) {
    VirtualInputPlatform platform(0, true);
    GamepadDeviceXBox360 pad(&platform, 1, SmartPtr<JoystickButtonMap>());
    pad.SetVibration(0.5f, 1.0f, 0.1f);
    EXPECT_EQ(platform.GetPadMotors(1).left, 32767);
    EXPECT_EQ(platform.GetPadMotors(1).right, 65535);
    // The starting frame does not count; 0.1 s is six frames after it.
    for (int32 i = 0; i < 6; ++i) pad.Update(kFrame);
    EXPECT_EQ(platform.GetPadMotors(1).left, 32767);
    pad.Update(kFrame);
    pad.Update(kFrame);
    EXPECT_EQ(platform.GetPadMotors(1).left, 0);
    EXPECT_EQ(platform.GetPadMotors(1).right, 0);
}
