#pragma once
// The action vocabulary shared by the input code, the game and stored data:
// numbered actions with their names, the modifier mask, the modifier-prefix
// and axis-keyword tables of binding texts, and the control names of every
// device kind.
//
// Action numbers are stored in configuration files and recordings and never
// change. Slots 23 and 41 are unnamed; 140 is "no action" ("NOT_MAPPED" in
// text); 141 and 142 only appear inside a device's binding tables (the
// control is an axis, resp. a hat switch, whose own record names the action).
#include "Base/String.h"
#include "Base/Types.h"

class Archive;
struct PropertyDecl;

using InputAction = int32;

constexpr InputAction kInputActionCount = 143;
constexpr InputAction kNamedActionCount = 140;    // 0..139 may carry names
constexpr InputAction kActionNotMapped = 140;
constexpr InputAction kActionAxisBinding = 141;
constexpr InputAction kActionHatBinding = 142;
constexpr InputAction kLastAnalogAction = 22;      // 0..22: analog and front-end range
constexpr InputAction kActionCtrl = 117;
constexpr InputAction kActionShift = 118;
constexpr InputAction kActionAlt = 119;
constexpr InputAction kActionToolMenuInput = 120;

constexpr InputAction kActionMoveX = 0;
constexpr InputAction kActionMoveY = 1;
constexpr InputAction kActionLookX = 3;
constexpr InputAction kActionAttack = 24;
constexpr InputAction kActionJump = 34;
constexpr InputAction kActionUse = 35;

// CTRL 1, SHIFT 2, ALT 4: selects one of a device's eight binding tables.
using ModifierMask = int32;
constexpr ModifierMask kModifierCtrl = 1;
constexpr ModifierMask kModifierShift = 2;
constexpr ModifierMask kModifierAlt = 4;
constexpr int32 kModifierTableCount = 8;

// Axis keyword slots of a key sequence.
enum AxisKeyword : int32 {
    kAxisScale = 0,
    kAxisInvert = 1,
    kAxisDeadZone = 2,
    kAxisXAxis = 3,
    kAxisYAxis = 4,
    kAxisOver = 5,
    kAxisUnder = 6,
    kAxisKeywordCount = 7,
};

// The name of an action: the empty text for unnamed slots and out of range.
const char* GetInputActionName(InputAction action);
bool IsNamedInputAction(InputAction action);

// Exact, case-sensitive lookup over the names of actions 0..139.
bool FindInputAction(const String& name, InputAction& out);

// The enumeration names text of InputAction members: 143 entries joined by
// " , " ("NOT_MAPPED" at 140, "INVALID" for every other unnamed slot).
const char* GetInputActionEnumNames();
// The text form of an action value ("NOT_MAPPED", "INVALID" or its name).
const char* GetInputActionEnumName(InputAction action);

// One InputAction member as an enumeration property.
Archive& SerializeInputAction(Archive& archive, InputAction& action);

// The property name record of an action (its name, no help text), for
// classes that hold one property per action.
PropertyDecl* GetActionPropertyDecl(InputAction action);

// The modifier mask of a prefix text ("", "CTRL+", "SHIFT+CTRL+", ...);
// false when the text is not one of the 16 prefixes.
bool FindModifierPrefix(const char* text, uint32 length, ModifierMask& out);
inline bool FindModifierPrefix(const String& text, ModifierMask& out) {
    return FindModifierPrefix(text.CStr(), text.Length(), out);
}
// The slot of an axis keyword ("SCALE" ... "UNDER"); false when unknown.
bool FindAxisKeyword(const char* text, uint32 length, int32& out);

// Control names. Each table is indexed by the device's code; null entries
// have no name of their own ("NULL").
constexpr uint32 kKeyboardCodeCount = 256;
constexpr uint32 kMouseCodeCount = 20;
constexpr uint32 kJoystickCodeCount = 80;
constexpr uint32 kGamepadCodeCount = 20;
const char* GetKeyboardControlName(uint32 code);
const char* GetMouseControlName(uint32 code);
const char* GetJoystickControlName(uint32 code);
const char* GetGamepadControlName(uint32 code);

// The 26 abstract gamepad control names, in gamepad-map member order.
constexpr uint32 kGamepadNameCount = 26;
const char* GetGenericGamepadName(uint32 index);
