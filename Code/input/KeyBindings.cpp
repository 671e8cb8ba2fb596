#include "input/KeyBindings.h"

#include <strings.h>

#include "types/ToolMenu.h"
#include "types/Archive.h"
#include "types/ObjectTypeRegistry.h"
#include "types/Serializers.h"

NS_IMPLEMENT_CLASS(JoystickButtonMap, Object, "/NE/Types/Input/")
NS_IMPLEMENT_CLASS(JoystickTypeList, Object, "/NE/Types/Input/")

const String& KeyBindings::GetBinding(InputAction action) const {
    static const String sEmpty;
    return IsNamedInputAction(action) ? mTexts[action] : sEmpty;
}

void KeyBindings::SetBinding(InputAction action, const String& text) {
    if (IsNamedInputAction(action)) mTexts[action] = text;
}

void KeyBindings::SerializeProperties(Archive& archive) {
    Object::SerializeProperties(archive);
    for (InputAction a = 0; a < kNamedActionCount; ++a) {
        if (!IsNamedInputAction(a)) continue;
        archive.SetPropertyName(GetActionPropertyDecl(a));
        archive.SerializeString(mTexts[a]);
    }
}

namespace {

// Splits text at its first ":" into base and suffix (the ":" and after).
void SplitSuffix(const String& text, String& base, String& suffix) {
    const char* colon = std::strchr(text.CStr(), ':');
    if (!colon) {
        base = text;
        suffix = String();
        return;
    }
    base = String(text.CStr(), colon);
    suffix = String(colon);
}

}  // namespace

String** JoystickButtonMap::MemberTable() {
    if (!mTable[0]) {
        String* members[kGamepadNameCount] = {&mUp, &mDown, &mLeft, &mRight, &mLeftAnalogX, &mLeftAnalogY,
                                               &mRightAnalogX, &mRightAnalogY, &mLeftThumb, &mRightThumb, &mStart,
                                               &mSelect, &mL1, &mL2, &mL3, &mR1, &mR2, &mR3, &mTriangle, &mCircle,
                                               &mButtonX, &mSquare, &mXAccel, &mYAccel, &mZAccel, &mYaw};
        for (uint32 i = 0; i < kGamepadNameCount; ++i) mTable[i] = members[i];
    }
    return mTable;
}

String JoystickButtonMap::ToDeviceControl(const String& text) const {
    String base, suffix;
    SplitSuffix(text, base, suffix);
    for (uint32 i = 0; i < kGamepadNameCount; ++i) {
        if (base == GetGenericGamepadName(i)) {
            String out = Member(i);
            out += suffix;
            return out;
        }
    }
    return suffix;
}

String JoystickButtonMap::ToGamepadName(const String& text) const {
    String base, suffix;
    SplitSuffix(text, base, suffix);
    for (uint32 i = 0; i < kGamepadNameCount; ++i) {
        if (base == Member(i)) {
            String out(GetGenericGamepadName(i));
            out += suffix;
            return out;
        }
    }
    return suffix;
}

void JoystickButtonMap::SerializeProperties(Archive& archive) {
    Object::SerializeProperties(archive);
    NS_PROPERTY(archive, mUp, "");
    NS_PROPERTY(archive, mDown, "");
    NS_PROPERTY(archive, mLeft, "");
    NS_PROPERTY(archive, mRight, "");
    NS_PROPERTY(archive, mLeftAnalogX, "");
    NS_PROPERTY(archive, mLeftAnalogY, "");
    NS_PROPERTY(archive, mRightAnalogX, "");
    NS_PROPERTY(archive, mRightAnalogY, "");
    NS_PROPERTY(archive, mLeftThumb, "");
    NS_PROPERTY(archive, mRightThumb, "");
    NS_PROPERTY(archive, mStart, "");
    NS_PROPERTY(archive, mSelect, "");
    NS_PROPERTY(archive, mL1, "");
    NS_PROPERTY(archive, mL2, "");
    NS_PROPERTY(archive, mL3, "");
    NS_PROPERTY(archive, mR1, "");
    NS_PROPERTY(archive, mR2, "");
    NS_PROPERTY(archive, mR3, "");
    NS_PROPERTY(archive, mTriangle, "");
    NS_PROPERTY(archive, mCircle, "");
    NS_PROPERTY(archive, mButtonX, "");
    NS_PROPERTY(archive, mSquare, "");
    NS_PROPERTY(archive, mXAccel, "");
    NS_PROPERTY(archive, mYAccel, "");
    NS_PROPERTY(archive, mZAccel, "");
    NS_PROPERTY(archive, mYaw, "");
}

void JoystickTypeEntry::Serialize(Archive& archive) {
    static PropertyDecl sName = {PropertyDecl::kPlainName, "p.name", "Name"};
    static PropertyDecl sType = {PropertyDecl::kPlainName, "p.type", "Joystick button map type"};
    archive.SetPropertyName(&sName);
    archive.SerializeString(name);
    ObjectType* mapType = type ? type->GetType() : nullptr;
    archive.SetPropertyName(&sType);
    uint32 mark = archive.RefusedMark();
    SerializeTypePtr(archive, mapType, JoystickButtonMap::GetTypeDesc());
    if (archive.IsLoading() && archive.LoadDelivered(mark)) type = CreateInstanceOf<JoystickButtonMap>(mapType);
}

bool JoystickTypeList::FindMap(const String& productName, SmartPtr<JoystickButtonMap>& out) const {
    for (const JoystickTypeEntry& entry : mMap) {
        if (strcasecmp(entry.name.CStr(), productName.CStr()) == 0) {
            out = entry.type;
            return out.IsValid();
        }
    }
    return false;
}

void JoystickTypeList::SerializeProperties(Archive& archive) {
    Object::SerializeProperties(archive);
    static PropertyDecl sMap = {PropertyDecl::kMemberName, "mMap", ""};
    archive.SetPropertyName(&sMap);
    SerializeArray(archive, mMap, true, [](Archive& a, JoystickTypeEntry& e) { e.Serialize(a); });
}

SmartPtr<JoystickTypeList> FindJoystickTypeList() {
    return ObjectHandleCast<JoystickTypeList>(Registry::Create(String("/NE/Types/Input/JoystickTypeList")));
}

SmartPtr<JoystickButtonMap> FindGamepadMap() {
    return ObjectHandleCast<JoystickButtonMap>(Registry::Create(String("/NE/Types/Input/Xbox360GamepadMap")));
}
