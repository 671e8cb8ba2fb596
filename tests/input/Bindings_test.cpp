#include <gtest/gtest.h>

#include "input/devices/InputDevice.h"
#include "support/InputRig.h"
#include "types/ToolMenu.h"
#include "types/PropertyTextReader.h"
#include "types/PropertyTextWriter.h"

namespace {

enum DeviceKind { kKeyboard, kJoystick, kPad };

// A keyboard, a game controller and a pad over the virtual platform, and the
// inputs of a bindings compile.
class BindingsTest : public ::testing::Test {
protected:
    BindingsTest() : platform(1, true) {
        bindings = NewObject<KeyBindings>(KeyBindings::GetTypeDesc());
        filter = MakeAllowAllFilter();
        map = NewObject<JoystickButtonMap>(JoystickButtonMap::GetTypeDesc());
        map->mButtonX = "XBOX_A";
        map->mLeftAnalogX = "XBOX_LX";
        keyboard = std::make_unique<KeyboardDeviceWin>(&platform, platform.GetKeyboard());
        joystick = std::make_unique<JoystickDeviceWin>(&platform, platform.GetJoystick(0), nullptr);
        pad = std::make_unique<GamepadDeviceXBox360>(&platform, 0, map);
    }

    InputDevice& Device(DeviceKind kind) {
        return kind == kKeyboard ? static_cast<InputDevice&>(*keyboard)
                                 : kind == kJoystick ? static_cast<InputDevice&>(*joystick) : *pad;
    }
    void Compile(const ToolMenu* menu = nullptr) {
        for (DeviceKind k : {kKeyboard, kJoystick, kPad}) Device(k).ApplyBindings(bindings.Get(), filter.Get(), menu);
    }
    uint32 Code(DeviceKind kind, const char* name) {
        int32 code = Device(kind).FindCode(String(name));
        EXPECT_GE(code, 0) << name;
        return uint32(code);
    }

    VirtualInputPlatform platform;
    SmartPtr<KeyBindings> bindings;
    SmartPtr<InputFilter> filter;
    SmartPtr<JoystickButtonMap> map;
    std::unique_ptr<KeyboardDeviceWin> keyboard;
    std::unique_ptr<JoystickDeviceWin> joystick;
    std::unique_ptr<GamepadDeviceXBox360> pad;
};

struct Binding {
    InputAction action;
    const char* text;
};

// What one entry of one table must hold after the compile.
struct Expect {
    DeviceKind device;
    ModifierMask mask;
    const char* control;
    InputAction action;
    bool negative;
};

struct Case {
    const char* what;
    std::vector<Binding> bindings;
    std::vector<Expect> expects;
};

}  // namespace

TEST_F(BindingsTest, NullFilterBindsNothing) {
    bindings->SetBinding(24, "KEY_A CTRL+KEY_S");
    for (DeviceKind k : {kKeyboard, kJoystick, kPad}) {
        InputDevice& d = Device(k);
        d.ApplyBindings(bindings.Get(), nullptr, nullptr);
        for (ModifierMask m = 0; m < kModifierTableCount; ++m)
            for (uint32 c = 0; c < d.GetCodeCount(); ++c) ASSERT_EQ(d.GetBinding(m, c).action, kActionNotMapped);
    }
}

TEST_F(BindingsTest, SequencesCompileIntoTheRightTables) {
    const Case cases[] = {
        {"a prefixed key fills its own table only",
         {{24, "CTRL+KEY_A"}},
         {{kKeyboard, 1, "KEY_A", 24, false}, {kKeyboard, 0, "KEY_A", 140, false}, {kKeyboard, 2, "KEY_A", 140, false}}},
        {"an unprefixed key also fills the free modifier tables",
         {{24, "KEY_A"}, {25, "SHIFT+KEY_A"}},
         {{kKeyboard, 0, "KEY_A", 24, false},
          {kKeyboard, 1, "KEY_A", 24, false},
          {kKeyboard, 2, "KEY_A", 25, false},
          {kKeyboard, 7, "KEY_A", 24, false}}},
        {"modifier order does not matter",
         {{24, "SHIFT+ALT+KEY_D"}, {25, "ALT+SHIFT+KEY_S"}, {26, "CTRL+SHIFT+ALT+KEY_W"}},
         {{kKeyboard, 6, "KEY_D", 24, false}, {kKeyboard, 6, "KEY_S", 25, false}, {kKeyboard, 7, "KEY_W", 26, false}}},
        {"analog actions take no modifier",
         {{0, "CTRL+JOY_X"}},
         {{kJoystick, 1, "JOY_X", 140, false}, {kJoystick, 0, "JOY_X", 140, false}}},
        {"the lower action keeps a key bound twice",
         {{24, "KEY_E"}, {34, "KEY_E KEY_SPACE"}},
         {{kKeyboard, 0, "KEY_E", 24, false}, {kKeyboard, 0, "KEY_SPACE", 34, false}}},
        {"keywords are read for analog actions only",
         {{24, "KEY_A:INVERT=1"}, {0, "KEY_D:INVERT=1"}},
         {{kKeyboard, 0, "KEY_A", 24, false}, {kKeyboard, 0, "KEY_D", 0, true}}},
        {"a gamepad name compiles through the pad's map",
         {{2, "GAMEPAD_X:INVERT=1"}, {3, "GAMEPAD_LX"}},
         {{kPad, 0, "XBOX_A", 2, true}, {kPad, 0, "XBOX_LX", 141, false}}},
        {"unknown prefixes and controls of other devices are dropped; runs of spaces separate once",
         {{24, "CMD+KEY_A  KEY_S   XBOX_A"}, {25, "ctrl+KEY_D"}},
         {{kKeyboard, 0, "KEY_A", 140, false},
          {kKeyboard, 0, "KEY_S", 24, false},
          {kPad, 0, "XBOX_A", 24, false},
          {kKeyboard, 0, "KEY_D", 140, false}}},
        {"a gamepad name the map does not know is dropped",
         {{24, "GAMEPAD_TRIANGLE"}},
         {{kPad, 0, "XBOX_Y", 140, false}}},
        {"hat and axis entries",
         {{44, "JOY_POV0:Y_AXIS=1"}, {45, "JOY_POV1:Y_AXIS=0.5"}, {1, "JOY_Y"}},
         {{kJoystick, 0, "JOY_POV0", 142, false}, {kJoystick, 0, "JOY_POV1", 142, false}, {kJoystick, 0, "JOY_Y", 141, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bindings = NewObject<KeyBindings>(KeyBindings::GetTypeDesc());
        for (const Binding& b : c.bindings) bindings->SetBinding(b.action, String(b.text));
        Compile();
        for (const Expect& e : c.expects) {
            const BindingEntry& entry = Device(e.device).GetBinding(e.mask, Code(e.device, e.control));
            EXPECT_EQ(entry.action, e.action) << e.control << " mask " << e.mask;
            EXPECT_EQ(entry.negative, e.negative) << e.control << " mask " << e.mask;
        }
    }
}

TEST_F(BindingsTest, AxisAndHatRecordsTakeTheirKeywords) {
    bindings->SetBinding(0, "JOY_Y");
    bindings->SetBinding(1, "JOY_Y:DEADZONE=0.2:SCALE=3");
    bindings->SetBinding(24, "JOY_Z:OVER=0.5");
    bindings->SetBinding(25, "JOY_RZ:SCALE=2");
    bindings->SetBinding(44, "JOY_POV0:Y_AXIS=1 JOY_POV1:Y_AXIS=1:Y_AXIS=-1");
    bindings->SetBinding(45, "JOY_POV0:Y_AXIS=-1 JOY_POV0:X_AXIS=1");
    bindings->SetBinding(46, "JOY_POV1:Y_AXIS=0.5");
    Compile();

    const AxisRecord* y = joystick->GetAxisRecord(Code(kJoystick, "JOY_Y"));
    ASSERT_NE(y, nullptr);
    EXPECT_EQ(y->action, 1);  // the later action names the shared axis
    EXPECT_FLOAT_EQ(y->deadZone, 0.2f);
    EXPECT_FLOAT_EQ(y->scale, 3.0f);

    const AxisRecord* z = joystick->GetAxisRecord(Code(kJoystick, "JOY_Z"));
    EXPECT_TRUE(z->over);
    EXPECT_FLOAT_EQ(z->overThreshold, 0.5f);
    EXPECT_EQ(z->action, 24);
    // Not a threshold binding, not analog: the keyword is not read.
    EXPECT_FLOAT_EQ(joystick->GetAxisRecord(Code(kJoystick, "JOY_RZ"))->scale, 1.0f);

    const HatRecord* pov0 = joystick->GetHatRecord(Code(kJoystick, "JOY_POV0"));
    EXPECT_EQ(pov0->up, 44);
    EXPECT_EQ(pov0->down, 45);
    EXPECT_EQ(pov0->right, 45);
    EXPECT_EQ(pov0->left, 140);
    // Repeated keywords: the last one written wins; 0.5 binds no direction.
    const HatRecord* pov1 = joystick->GetHatRecord(Code(kJoystick, "JOY_POV1"));
    EXPECT_EQ(pov1->up, 140);
    EXPECT_EQ(pov1->down, 44);

    // A fresh absolute axis record.
    const AxisRecord* rx = joystick->GetAxisRecord(Code(kJoystick, "JOY_RX"));
    EXPECT_EQ(rx->kind, kInputAbsolute);
    EXPECT_FLOAT_EQ(rx->scale, 1.0f);
    EXPECT_FLOAT_EQ(rx->deadZone, 0.0f);
    EXPECT_FLOAT_EQ(rx->unitFactor, 0.0001f);
    EXPECT_EQ(rx->action, 140);
}

TEST_F(BindingsTest, ToolMenuCommandsBindUnderTheirExactModifiers) {
    SmartPtr<ToolMenu> menu = NewObject<ToolMenu>(ToolMenu::GetTypeDesc());
    SmartPtr<ToolMenu> sub = NewObject<ToolMenu>(ToolMenu::GetTypeDesc());
    SmartPtr<ToolMenuCommand> first = NewObject<ToolMenuCommand>(ToolMenuCommand::GetTypeDesc());
    SmartPtr<ToolMenuCommand> second = NewObject<ToolMenuCommand>(ToolMenuCommand::GetTypeDesc());
    first->mKeyBinding = "CTRL+KEY_T KEY_Y";
    second->mKeyBinding = "KEY_Y KEY_U";
    menu->mItems.push_back(SmartPtr<Object>(first));
    menu->mItems.push_back(SmartPtr<Object>(NewObject<ToolMenuSeparator>(ToolMenuSeparator::GetTypeDesc())));
    sub->mItems.push_back(SmartPtr<Object>(second));
    menu->mItems.push_back(SmartPtr<Object>(sub));

    std::vector<String> sequences;
    std::vector<SmartPtr<ToolMenuCommand>> commands;
    EXPECT_STREQ(GatherToolMenuBindings(menu.Get(), sequences, commands).CStr(), "CTRL+KEY_T KEY_Y KEY_U ");

    Compile(menu.Get());
    uint32 t = Code(kKeyboard, "KEY_T"), y = Code(kKeyboard, "KEY_Y"), u = Code(kKeyboard, "KEY_U");
    EXPECT_EQ(keyboard->GetBinding(1, t).action, kActionToolMenuInput);
    EXPECT_EQ(keyboard->GetCommand(1, t).Get(), first.Get());
    EXPECT_EQ(keyboard->GetBinding(0, t).action, kActionNotMapped);
    EXPECT_EQ(keyboard->GetCommand(0, y).Get(), first.Get());  // a sequence stays with its first command
    EXPECT_EQ(keyboard->GetCommand(0, u).Get(), second.Get());
    EXPECT_EQ(keyboard->GetBinding(3, u).action, kActionNotMapped);  // not carried into modifier tables
}

TEST(GamepadMaps, NamesTranslateBothWaysWithTheirSuffix) {
    SmartPtr<JoystickButtonMap> map = NewObject<JoystickButtonMap>(JoystickButtonMap::GetTypeDesc());
    map->mButtonX = "XBOX_A";
    map->mStart = "JOY_B9";
    map->mSelect = "JOY_B9";
    struct Case {
        const char* in;
        const char* device;
        const char* generic;
    } cases[] = {
        {"GAMEPAD_X:INVERT=1", "XBOX_A:INVERT=1", ":INVERT=1"},
        {"XBOX_A:SCALE=2", ":SCALE=2", "GAMEPAD_X:SCALE=2"},
        {"JOY_B9", "", "GAMEPAD_START"},  // the first member that matches wins
        {"GAMEPAD_UP", "", ""},
        {"gamepad_x", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(map->ToDeviceControl(String(c.in)).CStr(), c.device) << c.in;
        EXPECT_STREQ(map->ToGamepadName(String(c.in)).CStr(), c.generic) << c.in;
    }
}

TEST(GamepadMaps, TypeListFindsProductNamesWithoutRegardToCase) {
    SmartPtr<JoystickTypeList> list = NewObject<JoystickTypeList>(JoystickTypeList::GetTypeDesc());
    SmartPtr<JoystickButtonMap> map = NewObject<JoystickButtonMap>(JoystickButtonMap::GetTypeDesc());
    JoystickTypeEntry entry;
    entry.name = "Virtual Controller";
    entry.type = map;
    list->mMap.PushBack(entry);
    JoystickTypeEntry empty;
    empty.name = "No Map Pad";
    list->mMap.PushBack(empty);

    SmartPtr<JoystickButtonMap> out;
    EXPECT_TRUE(list->FindMap(String("VIRTUAL controller"), out));
    EXPECT_EQ(out.Get(), map.Get());
    SmartPtr<JoystickButtonMap> untouched = map;
    EXPECT_FALSE(list->FindMap(String("No Map Pad"), untouched));
    EXPECT_FALSE(untouched.IsValid());  // the entry's (empty) reference is copied
    SmartPtr<JoystickButtonMap> kept = map;
    EXPECT_FALSE(list->FindMap(String("Other"), kept));
    EXPECT_EQ(kept.Get(), map.Get());

    // A game controller takes the map of its product name.
    VirtualInputPlatform platform(1, false);
    JoystickDeviceWin joystick(&platform, platform.GetJoystick(0), list.Get());
    EXPECT_EQ(joystick.GetButtonMap().Get(), map.Get());
}

TEST(InputDataClasses, BindingsAndFiltersReadTheirPropertyText) {
    SmartPtr<KeyBindings> out = NewObject<KeyBindings>(KeyBindings::GetTypeDesc());
    out->SetBinding(24, "KEY_A CTRL+KEY_B");
    out->SetBinding(23, "KEY_Z");  // unnamed: kept nowhere
    PropertyTextWriter writer(PTF_WRITE_ALL);
    writer.Begin();
    out->SerializeProperties(writer);
    writer.Finish();
    SmartPtr<KeyBindings> in = NewObject<KeyBindings>(KeyBindings::GetTypeDesc());
    PropertyTextReader reader;
    reader.Begin(writer.GetText(), 0);
    in->SerializeProperties(reader);
    reader.Finish();
    EXPECT_EQ(reader.GetMessageCount(), 0u) << writer.GetText().CStr();
    EXPECT_STREQ(in->GetBinding(24).CStr(), "KEY_A CTRL+KEY_B");
    EXPECT_STREQ(in->GetBinding(23).CStr(), "");
    EXPECT_STREQ(in->GetBinding(142).CStr(), "");

    SmartPtr<InputFilter> filter = NewObject<InputFilter>(InputFilter::GetTypeDesc());
    String text("ATTACK=1\nJUMP=1\n");
    PropertyTextReader filterReader;
    filterReader.Begin(text, 0);
    filter->SerializeProperties(filterReader);
    filterReader.Finish();
    EXPECT_EQ(filterReader.GetMessageCount(), 0u) << (filterReader.GetMessages().IsEmpty() ? "" : filterReader.GetMessages()[0].CStr());
    for (InputAction a = 0; a < kInputActionCount; ++a) EXPECT_EQ(filter->IsAllowed(a), a == 24 || a == 34) << a;
    filter->SetAllowed(140, true);
    EXPECT_FALSE(filter->IsAllowed(140));
}
