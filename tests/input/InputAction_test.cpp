#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "input/InputAction.h"
#include "input/InputEvent.h"
#include "types/PropertyTextReader.h"
#include "types/PropertyTextWriter.h"

namespace {

struct ActionHolder {
    InputAction mAction = 0;
    void SerializeProperties(Archive& ar) {
        static PropertyDecl sDecl = {PropertyDecl::kPlainName, "Action", ""};
        ar.SetPropertyName(&sDecl);
        SerializeInputAction(ar, mAction);
    }
};

String WriteAction(InputAction action) {
    ActionHolder holder;
    holder.mAction = action;
    PropertyTextWriter writer(PTF_WRITE_ALL);
    writer.Begin();
    holder.SerializeProperties(writer);
    writer.Finish();
    return writer.GetText();
}

}  // namespace

TEST(InputActionNames, LookupIsExactAndCoversOnlyNamedActions) {
    struct Case {
        const char* name;
        bool found;
        InputAction action;
    } cases[] = {
        {"MOVE_X", true, 0},          {"PUSH_TO_TALK", true, 139}, {"TOOLMENU_INPUT", true, 120},
        {"NOT_MAPPED", false, 0},     {"move_x", false, 0},       {"", false, 0},
        {"INVALID", false, 0},        {"MOVE_X ", false, 0},
    };
    for (const Case& c : cases) {
        InputAction action = -7;
        EXPECT_EQ(FindInputAction(String(c.name), action), c.found) << c.name;
        if (c.found) {
            EXPECT_EQ(action, c.action) << c.name;
        }
    }
}

TEST(InputActionNames, WrittenValuesNameUnnamedSlotsApart) {
    struct Case {
        InputAction action;
        const char* text;
    } cases[] = {{140, "NOT_MAPPED"}, {23, "INVALID"}, {41, "INVALID"}, {141, "INVALID"},
                 {142, "INVALID"},    {0, "MOVE_X"},   {24, "ATTACK"},  {139, "PUSH_TO_TALK"}};
    for (const Case& c : cases) {
        String text = WriteAction(c.action);
        EXPECT_NE(std::strstr(text.CStr(), c.text), nullptr) << c.action << ": " << text.CStr();
        // And the name reads back as the same number.
        ActionHolder back;
        PropertyTextReader reader;
        reader.Begin(text, PTF_LENIENT);
        back.SerializeProperties(reader);
        reader.Finish();
        if (std::strcmp(c.text, "INVALID") != 0) {
            EXPECT_EQ(back.mAction, c.action);
        }
    }
    EXPECT_LE(std::strlen(GetInputActionEnumNames()), 2288u);
}

TEST(InputActionNames, ModifierPrefixesInAnyOrderGiveOneMask) {
    struct Case {
        const char* prefix;
        bool found;
        ModifierMask mask;
    } cases[] = {
        {"", true, 0},           {"CTRL+", true, 1},          {"SHIFT+", true, 2},          {"ALT+", true, 4},
        {"SHIFT+CTRL+", true, 3}, {"CTRL+SHIFT+", true, 3},   {"ALT+SHIFT+", true, 6},      {"SHIFT+ALT+", true, 6},
        {"ALT+CTRL+", true, 5},  {"CTRL+SHIFT+ALT+", true, 7}, {"ALT+CTRL+SHIFT+", true, 7}, {"CTRL +", false, 0},
        {"ctrl+", false, 0},     {"CTRL+CTRL+", false, 0},
    };
    for (const Case& c : cases) {
        ModifierMask mask = -1;
        EXPECT_EQ(FindModifierPrefix(String(c.prefix), mask), c.found) << c.prefix;
        if (c.found) {
            EXPECT_EQ(mask, c.mask) << c.prefix;
        }
    }
    int32 slot = -1;
    EXPECT_TRUE(FindAxisKeyword("DEADZONE", 8, slot));
    EXPECT_EQ(slot, kAxisDeadZone);
    EXPECT_FALSE(FindAxisKeyword("deadzone", 8, slot));
}

TEST(InputActionNames, EveryDeviceNamesItsControls) {
    uint32 keys = 0;
    for (uint32 c = 0; c < kKeyboardCodeCount; ++c) keys += GetKeyboardControlName(c) ? 1 : 0;
    EXPECT_EQ(keys, 144u);
    EXPECT_STREQ(GetKeyboardControlName(237), "KEY_MEDIASELECT");
    EXPECT_STREQ(GetMouseControlName(10), "MOUSE_WHEELDOWN");
    EXPECT_STREQ(GetJoystickControlName(44), "JOY_POV3");
    EXPECT_STREQ(GetJoystickControlName(79), "JOY_B31");
    EXPECT_EQ(GetJoystickControlName(45), nullptr);
    EXPECT_STREQ(GetGamepadControlName(19), "XBOX_RY");
    EXPECT_STREQ(GetGenericGamepadName(25), "GAMEPAD_YAW");
}

TEST(InputEventBits, RoundTripKeepsActionValueAndSyntheticFlag) {
    struct Case {
        InputAction action;
        float value;
        uint8 synthetic;
        uint32 bits;  // 8 + flag + (1 or 32) + 1
    } cases[] = {
        {0, 0.0f, 0, 11},      {24, 1.0f, 1, 11},  {3, -0.25f, 0, 42},   {140, 1.0000001f, 0, 11},
        {139, 1e-7f, 1, 11},   {5, -1.0f, 0, 42},  {7, 12345.5f, 1, 42}, {120, 0.5f, 0, 42},
    };
    for (const Case& c : cases) {
        InputEvent out;
        out.mAction = c.action;
        out.mData = c.value;
        out.mSynthetic = c.synthetic;
        out.mType = kInputAbsolute;
        out.mDeviceId = 3;
        InputBitStream writer;
        WriteInputEventBits(writer, out);
        EXPECT_EQ(writer.GetBitCount(), c.bits) << c.value;

        InputBitStream reader(writer.GetBytes().data(), uint32(writer.GetBytes().size()));
        InputEvent in;
        WriteInputEventBits(reader, in);
        EXPECT_FALSE(reader.IsOverrun());
        EXPECT_EQ(in.mAction, c.action);
        const float expected = InputValueIs(c.value, 0.0f) ? 0.0f : InputValueIs(c.value, 1.0f) ? 1.0f : c.value;
        EXPECT_EQ(in.mData, expected);
        EXPECT_EQ(in.mSynthetic, c.synthetic);
        // Type and device id do not travel.
        EXPECT_EQ(in.mType, kInputNone);
        EXPECT_EQ(in.mDeviceId, -1);
    }
}

TEST(InputEventBits, TruncatedStreamIsReportedNotOverread) {
    InputEvent out;
    out.mAction = 9;
    out.mData = 0.75f;
    InputBitStream writer;
    WriteInputEventBits(writer, out);
    std::vector<uint8> bytes = writer.GetBytes();
    bytes.resize(2);
    InputBitStream reader(bytes.data(), uint32(bytes.size()));
    InputEvent in;
    WriteInputEventBits(reader, in);
    EXPECT_TRUE(reader.IsOverrun());
}

TEST(InputEventProperties, UnknownNameReadsAsNotMapped) {
    struct Holder {
        InputEvent e;
        void SerializeProperties(Archive& ar) { e.Serialize(ar); }
    };
    Holder out;
    out.e.mType = kInputAbsolute;
    out.e.mAction = 3;
    out.e.mData = -0.5f;
    PropertyTextWriter writer(PTF_WRITE_ALL);
    writer.Begin();
    out.SerializeProperties(writer);
    writer.Finish();
    EXPECT_NE(std::strstr(writer.GetText().CStr(), "LOOK_X"), nullptr) << writer.GetText().CStr();

    Holder in;
    PropertyTextReader reader;
    reader.Begin(writer.GetText(), 0);
    in.SerializeProperties(reader);
    reader.Finish();
    EXPECT_EQ(reader.GetMessageCount(), 0u);
    EXPECT_EQ(in.e.mType, kInputAbsolute);
    EXPECT_EQ(in.e.mAction, 3);
    EXPECT_EQ(in.e.mData, -0.5f);

    String renamed = writer.GetText();
    Holder unknown;
    unknown.e.mAction = 5;
    String text("Type=1\ninputName=LOOK_SIDEWAYS\nData=1\n");
    PropertyTextReader reader2;
    reader2.Begin(text, PTF_LENIENT);
    unknown.SerializeProperties(reader2);
    reader2.Finish();
    EXPECT_EQ(unknown.e.mAction, kActionNotMapped);
}
