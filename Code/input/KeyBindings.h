#pragma once
// KeyBindings ("/NE/Types/Input/KeyBindings"): one binding text per named
// input action (key sequences separated by spaces, see input/InputAction.h).
// The configuration keeps one named instance of it, "KeyBindings" in
// "/Configs/NE.cfg/", and lists its defaults in the configuration file's
// comment block. A new object holds empty texts: no binding is built into the
// program.
//
// JoystickButtonMap: the controls of one make of gamepad that stand for the
// 26 abstract "GAMEPAD_" controls. JoystickTypeList: picks the map of a game
// controller by its product name.
#include <vector>

#include "Base/Array.h"
#include "Base/SmartPtr.h"
#include "Base/String.h"
#include "input/InputAction.h"
#include "types/Object.h"
#include "types/TypeDecl.h"

class KeyBindings : public Object {
    NS_DECLARE_CLASS(KeyBindings, Object)
public:
    KeyBindings() = default;
    ~KeyBindings() override = default;

    // The binding text of the action; the shared empty text for unnamed
    // actions and anything out of range.
    const String& GetBinding(InputAction action) const;
    // Stores the text for a named action; unnamed actions keep no text.
    void SetBinding(InputAction action, const String& text);

    // Object's properties, then one String per named action, named like it.
    void SerializeProperties(Archive& archive) override;

private:
    String mTexts[kInputActionCount];  // unnamed slots stay empty
};

class JoystickButtonMap : public Object {
    NS_DECLARE_CLASS(JoystickButtonMap, Object)
public:
    JoystickButtonMap() = default;
    ~JoystickButtonMap() override = default;

    // The device control a "GAMEPAD_" name (with an optional ":" suffix)
    // stands for: the member's text followed by the suffix; the suffix alone
    // when the base is no gamepad name.
    String ToDeviceControl(const String& text) const;
    // The reverse: the "GAMEPAD_" name of the first member equal to the base,
    // followed by the suffix; the suffix alone when no member matches.
    String ToGamepadName(const String& text) const;

    // Member i serves GetGenericGamepadName(i).
    String& Member(uint32 index) { return *MemberTable()[index]; }
    const String& Member(uint32 index) const { return const_cast<JoystickButtonMap*>(this)->Member(index); }

    void SerializeProperties(Archive& archive) override;

    String mUp, mDown, mLeft, mRight, mLeftAnalogX, mLeftAnalogY, mRightAnalogX, mRightAnalogY, mLeftThumb,
        mRightThumb, mStart, mSelect, mL1, mL2, mL3, mR1, mR2, mR3, mTriangle, mCircle, mButtonX, mSquare,
        mXAccel, mYAccel, mZAccel, mYaw;

private:
    String** MemberTable();
    String* mTable[kGamepadNameCount] = {};
};

struct JoystickTypeEntry {
    String name;                            // a product name
    SmartPtr<JoystickButtonMap> type;       // its map
    void Serialize(Archive& archive);
};

class JoystickTypeList : public Object {
    NS_DECLARE_CLASS(JoystickTypeList, Object)
public:
    JoystickTypeList() = default;
    ~JoystickTypeList() override = default;

    // The first entry whose name equals the product name without regard to
    // case: copies its map into out and answers whether it has one. No
    // match leaves out untouched and answers false.
    bool FindMap(const String& productName, SmartPtr<JoystickButtonMap>& out) const;

    void SerializeProperties(Archive& archive) override;

    Array<JoystickTypeEntry> mMap;
};

// The named instances the devices use (null until they exist): the list of
// game-controller maps and the XInput-style pad's map.
SmartPtr<JoystickTypeList> FindJoystickTypeList();
SmartPtr<JoystickButtonMap> FindGamepadMap();
