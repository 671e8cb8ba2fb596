// Action names, prefix and keyword tables, control names.
#include "input/InputAction.h"

#include <cstring>
#include <map>
#include <string>
#include <string_view>

#include "types/Archive.h"
#include "types/PropertyDecl.h"

namespace {

const char* const kActionNames[kInputActionCount] = {
    "MOVE_X", "MOVE_Y", "MOVE_Z", "LOOK_X", "LOOK_Y", "ACCEL_X", "ACCEL_Y", "ACCEL_Z", "TILT_YAW", "MENU_MOUSE_X",
    "MENU_MOUSE_Y", "MENU_MOUSE_Z", "MENU_X", "MENU_Y", "MENU_RIGHT_X", "MENU_RIGHT_Y", "PRESS_START",
    "SKIP_ATTRACTMODE", "HIDE_PAUSE_MENU", "TOGGLE_CHAT_WINDOW",
    "SHOW_SECRET_1", "SHOW_SECRET_2", "LOBBY_CYCLE", "", "ATTACK", "PRE_ATTACK", "UBER_ATTACK", "RUN", "JOG", "PRE_RUN",
    "AIM_WEAPON", "AIM_POWER", "TROOPER_POWER", "PLANT_MINE", "JUMP", "USE", "EXIT_VEHICLE", "SPAWN", "POWER_MODIFIER",
    "CYCLE_POWER_NEXT",
    "CYCLE_POWER_PREV", "", "MENU_LEFT", "MENU_RIGHT", "MENU_UP", "MENU_DOWN", "MENU_UP_FROM_ANALOG",
    "MENU_DOWN_FROM_ANALOG", "MENU_LEFT_FROM_ANALOG", "MENU_RIGHT_FROM_ANALOG",
    "MENU_SELECT", "MENU_CANCEL", "MENU_GENERIC1", "MENU_GENERIC2", "MENU_LTRIGGER1", "MENU_RTRIGGER1",
    "MENU_LTRIGGER2", "MENU_RTRIGGER2", "CONVO_OPTION_A", "CONVO_OPTION_B",
    "CONVO_OPTION_C", "CONVO_OPTION_SKIP", "RESET_INPUT_STATE", "CYCLE_CAMERA_NEXT", "CYCLE_CAMERA_PREV",
    "TOGGLE_CAMERA", "TOGGLE_FIRST_PERSON", "ACTION", "PICKUP", "PICKUP_ALTERNATE",
    "CONTEXT_POWER", "NEXT_INV", "PREV_INV", "INV_SLOT_0", "INV_SLOT_1", "INV_SLOT_2", "INV_SLOT_3", "SUMMON_SLOT_0",
    "SUMMON_SLOT_1", "SUMMON_SLOT_2",
    "SUMMON_SLOT_3", "SUMMON_SLOT_0_TAPPED", "SUMMON_SLOT_1_TAPPED", "SUMMON_SLOT_2_TAPPED", "SUMMON_SLOT_3_TAPPED",
    "SUMMON_SLOT_0_HELD", "SUMMON_SLOT_1_HELD", "SUMMON_SLOT_2_HELD", "SUMMON_SLOT_3_HELD", "PRIME_GRENADE",
    "COVER_TOGGLE", "FLASHLIGHT", "CROUCH", "HOLD_CROUCH", "LEAN_LEFT", "LEAN_RIGHT", "MELEE", "MELEE_SWING",
    "MELEE_ACTION", "CATCH",
    "DODGE_FORWARD", "DODGE_LEFT", "DODGE_RIGHT", "RELOAD", "RELOAD_ALTERNATE", "DROP_ITEM", "TURN_180", "SUICIDE",
    "TOGGLE_GHOST", "TOGGLE_FLY",
    "ZOOM", "DODGE_BACKWARD", "COVER_ENTER", "COVER_EXIT", "FIRE_FLARE", "MINI_INVENTORY", "GLANCE_CAMERA", "CTRL",
    "SHIFT", "ALT",
    "TOOLMENU_INPUT", "SHOW_PAUSE_MENU", "SHOW_INVENTORY", "TOGGLE_BENCHMARK", "TOGGLE_LOOK_Y_INVERSION",
    "POWER_TAPPED", "POWER_HELD", "STRUGGLE_RESIST", "JACKAL_ROCKET", "JUST_X",
    "JUST_CIRCLE", "SKIP_ROCKETING", "LOBBY_SELECT", "LOBBY_CANCEL", "LOBBY_READY", "FINISHER_SELECT_1",
    "FINISHER_SELECT_2", "FINISHER_SELECT_3", "FINISHER_SELECT_4", "PUSH_TO_TALK",
    "", "", ""};

struct PrefixEntry {
    const char* text;
    ModifierMask mask;
};
const PrefixEntry kPrefixes[] = {
    {"", 0},
    {"CTRL+", 1},
    {"SHIFT+", 2},
    {"ALT+", 4},
    {"CTRL+SHIFT+", 3},
    {"SHIFT+CTRL+", 3},
    {"CTRL+ALT+", 5},
    {"ALT+CTRL+", 5},
    {"SHIFT+ALT+", 6},
    {"ALT+SHIFT+", 6},
    {"CTRL+ALT+SHIFT+", 7},
    {"CTRL+SHIFT+ALT+", 7},
    {"SHIFT+CTRL+ALT+", 7},
    {"SHIFT+ALT+CTRL+", 7},
    {"ALT+SHIFT+CTRL+", 7},
    {"ALT+CTRL+SHIFT+", 7},
};

const char* const kAxisKeywords[kAxisKeywordCount] = {"SCALE", "INVERT", "DEADZONE", "X_AXIS", "Y_AXIS", "OVER",
                                                       "UNDER"};

struct CodeName {
    uint32 code;
    const char* name;
};
const CodeName kKeyNames[] = {
    {1, "KEY_ESCAPE"}, {2, "KEY_1"}, {3, "KEY_2"}, {4, "KEY_3"}, {5, "KEY_4"}, {6, "KEY_5"}, {7, "KEY_6"},
    {8, "KEY_7"}, {9, "KEY_8"}, {10, "KEY_9"}, {11, "KEY_0"}, {12, "KEY_MINUS"}, {13, "KEY_EQUALS"},
    {14, "KEY_BACK"}, {15, "KEY_TAB"}, {16, "KEY_Q"}, {17, "KEY_W"}, {18, "KEY_E"}, {19, "KEY_R"}, {20, "KEY_T"},
    {21, "KEY_Y"}, {22, "KEY_U"}, {23, "KEY_I"}, {24, "KEY_O"}, {25, "KEY_P"}, {26, "KEY_LBRACKET"},
    {27, "KEY_RBRACKET"}, {28, "KEY_RETURN"}, {29, "KEY_LCONTROL"}, {30, "KEY_A"}, {31, "KEY_S"}, {32, "KEY_D"},
    {33, "KEY_F"}, {34, "KEY_G"}, {35, "KEY_H"}, {36, "KEY_J"}, {37, "KEY_K"}, {38, "KEY_L"},
    {39, "KEY_SEMICOLON"}, {40, "KEY_APOSTROPHE"}, {41, "KEY_GRAVE"}, {42, "KEY_LSHIFT"}, {43, "KEY_BACKSLASH"},
    {44, "KEY_Z"}, {45, "KEY_X"}, {46, "KEY_C"}, {47, "KEY_V"}, {48, "KEY_B"}, {49, "KEY_N"}, {50, "KEY_M"},
    {51, "KEY_COMMA"}, {52, "KEY_PERIOD"}, {53, "KEY_SLASH"}, {54, "KEY_RSHIFT"}, {55, "KEY_MULTIPLY"},
    {56, "KEY_LALT"}, {57, "KEY_SPACE"}, {58, "KEY_CAPITAL"}, {59, "KEY_F1"}, {60, "KEY_F2"}, {61, "KEY_F3"},
    {62, "KEY_F4"}, {63, "KEY_F5"}, {64, "KEY_F6"}, {65, "KEY_F7"}, {66, "KEY_F8"}, {67, "KEY_F9"},
    {68, "KEY_F10"}, {69, "KEY_NUMLOCK"}, {70, "KEY_SCROLL"}, {71, "KEY_NUMPAD7"}, {72, "KEY_NUMPAD8"},
    {73, "KEY_NUMPAD9"}, {74, "KEY_SUBTRACT"}, {75, "KEY_NUMPAD4"}, {76, "KEY_NUMPAD5"}, {77, "KEY_NUMPAD6"},
    {78, "KEY_ADD"}, {79, "KEY_NUMPAD1"}, {80, "KEY_NUMPAD2"}, {81, "KEY_NUMPAD3"}, {82, "KEY_NUMPAD0"},
    {83, "KEY_DECIMAL"}, {86, "KEY_OEM_102"}, {87, "KEY_F11"}, {88, "KEY_F12"}, {100, "KEY_F13"},
    {101, "KEY_F14"}, {102, "KEY_F15"}, {112, "KEY_KANA"}, {115, "KEY_ABNT_C1"}, {121, "KEY_CONVERT"},
    {123, "KEY_NOCONVERT"}, {125, "KEY_YEN"}, {126, "KEY_ABNT_C2"}, {141, "KEY_NUMPADEQUALS"},
    {144, "KEY_CIRCUMFLEX"}, {145, "KEY_AT"}, {146, "KEY_COLON"}, {147, "KEY_UNDERLINE"}, {148, "KEY_KANJI"},
    {149, "KEY_STOP"}, {150, "KEY_AX"}, {151, "KEY_UNLABELED"}, {153, "KEY_NEXTTRACK"},
    {156, "KEY_NUMPADENTER"}, {157, "KEY_RCONTROL"}, {160, "KEY_MUTE"}, {161, "KEY_CALCULATOR"},
    {162, "KEY_PLAYPAUSE"}, {164, "KEY_MEDIASTOP"}, {174, "KEY_VOLUMEDOWN"}, {176, "KEY_VOLUMEUP"},
    {178, "KEY_WEBHOME"}, {179, "KEY_NUMPADCOMMA"}, {181, "KEY_DIVIDE"}, {183, "KEY_SYSRQ"}, {184, "KEY_RALT"},
    {197, "KEY_PAUSE"}, {199, "KEY_HOME"}, {200, "KEY_UP"}, {201, "KEY_PRIOR"}, {203, "KEY_LEFT"},
    {205, "KEY_RIGHT"}, {207, "KEY_END"}, {208, "KEY_DOWN"}, {209, "KEY_NEXT"}, {210, "KEY_INSERT"},
    {211, "KEY_DELETE"}, {219, "KEY_LWIN"}, {220, "KEY_RWIN"}, {221, "KEY_APPS"}, {222, "KEY_POWER"},
    {223, "KEY_SLEEP"}, {227, "KEY_WAKE"}, {229, "KEY_WEBSEARCH"}, {230, "KEY_WEBFAVORITES"},
    {231, "KEY_WEBREFRESH"}, {232, "KEY_WEBSTOP"}, {233, "KEY_WEBFORWARD"}, {234, "KEY_WEBBACK"},
    {235, "KEY_MYCOMPUTER"}, {236, "KEY_MAIL"}, {237, "KEY_MEDIASELECT"},
};
static_assert(sizeof(kKeyNames) / sizeof(kKeyNames[0]) == 144, "144 named keys");

const char* const kMouseNames[kMouseCodeCount] = {
    "MOUSE_X", nullptr, nullptr, nullptr, "MOUSE_Y", nullptr, nullptr, nullptr, nullptr, "MOUSE_WHEELUP",
    "MOUSE_WHEELDOWN", nullptr, "MOUSE_B0", "MOUSE_B1", "MOUSE_B2", "MOUSE_B3", "MOUSE_B4", "MOUSE_B5", "MOUSE_B6",
    "MOUSE_B7"};

const char* const kJoystickAxisNames[12] = {"JOY_X",       "JOY_Y",       "JOY_Z",    "JOY_RX",
                                            "JOY_RY",      "JOY_RZ",      "JOY_SLIDER0", "JOY_SLIDER1",
                                            "JOY_POV0",    "JOY_POV1",    "JOY_POV2", "JOY_POV3"};
const char* const kJoystickButtonNames[32] = {
    "JOY_B0",  "JOY_B1",  "JOY_B2",  "JOY_B3",  "JOY_B4",  "JOY_B5",  "JOY_B6",  "JOY_B7",
    "JOY_B8",  "JOY_B9",  "JOY_B10", "JOY_B11", "JOY_B12", "JOY_B13", "JOY_B14", "JOY_B15",
    "JOY_B16", "JOY_B17", "JOY_B18", "JOY_B19", "JOY_B20", "JOY_B21", "JOY_B22", "JOY_B23",
    "JOY_B24", "JOY_B25", "JOY_B26", "JOY_B27", "JOY_B28", "JOY_B29", "JOY_B30", "JOY_B31"};

const char* const kGamepadNames[kGamepadCodeCount] = {
    "XBOX_UP", "XBOX_DOWN", "XBOX_LEFT", "XBOX_RIGHT", "XBOX_START", "XBOX_BACK", "XBOX_LTHUMB",
    "XBOX_RTHUMB", "XBOX_LB", "XBOX_RB", "XBOX_A", "XBOX_B", "XBOX_X", "XBOX_Y", "XBOX_LT", "XBOX_RT",
    "XBOX_LX", "XBOX_LY", "XBOX_RX", "XBOX_RY"};

const char* const kGenericNames[kGamepadNameCount] = {
    "GAMEPAD_UP",     "GAMEPAD_DOWN",   "GAMEPAD_LEFT",     "GAMEPAD_RIGHT",  "GAMEPAD_LX",     "GAMEPAD_LY",
    "GAMEPAD_RX",     "GAMEPAD_RY",     "GAMEPAD_LTHUMB",   "GAMEPAD_RTHUMB", "GAMEPAD_START",  "GAMEPAD_SELECT",
    "GAMEPAD_L1",     "GAMEPAD_L2",     "GAMEPAD_L3",       "GAMEPAD_R1",     "GAMEPAD_R2",     "GAMEPAD_R3",
    "GAMEPAD_TRIANGLE", "GAMEPAD_CIRCLE", "GAMEPAD_X",      "GAMEPAD_SQUARE", "GAMEPAD_XACCEL", "GAMEPAD_YACCEL",
    "GAMEPAD_ZACCEL", "GAMEPAD_YAW"};

// Built once, on first use; lives until the program ends.
const std::map<std::string_view, InputAction>& ActionMap() {
    static const std::map<std::string_view, InputAction> sMap = [] {
        std::map<std::string_view, InputAction> m;
        for (InputAction a = 0; a < kNamedActionCount; ++a)
            if (kActionNames[a][0]) m.emplace(kActionNames[a], a);
        return m;
    }();
    return sMap;
}

}  // namespace

const char* GetInputActionName(InputAction action) {
    return action >= 0 && action < kInputActionCount ? kActionNames[action] : "";
}

bool IsNamedInputAction(InputAction action) { return GetInputActionName(action)[0] != 0; }

bool FindInputAction(const String& name, InputAction& out) {
    const auto& map = ActionMap();
    auto it = map.find(std::string_view(name.CStr(), name.Length()));
    if (it == map.end()) return false;
    out = it->second;
    return true;
}

const char* GetInputActionEnumName(InputAction action) {
    if (action == kActionNotMapped) return "NOT_MAPPED";
    const char* name = GetInputActionName(action);
    return name[0] ? name : "INVALID";
}

const char* GetInputActionEnumNames() {
    static const String sNames = [] {
        String names;
        names.Reserve(2288);
        for (InputAction a = 0; a < kInputActionCount; ++a) {
            if (a) names.AppendCStr(" , ");
            names.AppendCStr(GetInputActionEnumName(a));
        }
        return names;
    }();
    return sNames.CStr();
}

Archive& SerializeInputAction(Archive& archive, InputAction& action) {
    int32 value = action;
    EnumValue view(&value, uint32(kInputActionCount), GetInputActionEnumNames());
    uint32 mark = archive.RefusedMark();
    archive.SerializeEnum(view);
    if (archive.IsLoading() && archive.LoadDelivered(mark)) action = value;
    return archive;
}

PropertyDecl* GetActionPropertyDecl(InputAction action) {
    static PropertyDecl sDecls[kInputActionCount];
    static const bool sMade = [] {
        for (InputAction a = 0; a < kInputActionCount; ++a)
            sDecls[a] = {PropertyDecl::kPlainName, GetInputActionName(a), ""};
        return true;
    }();
    (void)sMade;
    return &sDecls[action >= 0 && action < kInputActionCount ? action : kActionNotMapped];
}

bool FindModifierPrefix(const char* text, uint32 length, ModifierMask& out) {
    for (const PrefixEntry& e : kPrefixes) {
        if (std::strlen(e.text) == length && std::memcmp(e.text, text, length) == 0) {
            out = e.mask;
            return true;
        }
    }
    return false;
}

bool FindAxisKeyword(const char* text, uint32 length, int32& out) {
    for (int32 i = 0; i < kAxisKeywordCount; ++i) {
        if (std::strlen(kAxisKeywords[i]) == length && std::memcmp(kAxisKeywords[i], text, length) == 0) {
            out = i;
            return true;
        }
    }
    return false;
}

const char* GetKeyboardControlName(uint32 code) {
    static const char* const* sTable = [] {
        static const char* table[kKeyboardCodeCount] = {};
        for (const CodeName& e : kKeyNames) table[e.code] = e.name;
        return table;
    }();
    return code < kKeyboardCodeCount ? sTable[code] : nullptr;
}

const char* GetMouseControlName(uint32 code) { return code < kMouseCodeCount ? kMouseNames[code] : nullptr; }

const char* GetJoystickControlName(uint32 code) {
    if (code < 48) return code % 4 == 0 ? kJoystickAxisNames[code / 4] : nullptr;
    return code < kJoystickCodeCount ? kJoystickButtonNames[code - 48] : nullptr;
}

const char* GetGamepadControlName(uint32 code) { return code < kGamepadCodeCount ? kGamepadNames[code] : nullptr; }

const char* GetGenericGamepadName(uint32 index) { return index < kGamepadNameCount ? kGenericNames[index] : ""; }
