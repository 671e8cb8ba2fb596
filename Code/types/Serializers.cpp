#include "types/Serializers.h"

#include <cmath>
#include <cstring>

#include "Base/Format.h"
#include "Base/String.h"
#include "Base/TextUtil.h"
#include "types/ArchiveServices.h"
#include "types/Object.h"
#include "types/ObjectType.h"

constinit PropertyDecl gArrayElementDecl = {PropertyDecl::kPlainName, "t", ""};

namespace {

void SetInfo(Archive& ar, int32 kind, int32 flags = 0, const ObjectType* required = nullptr) {
    PropertyInfo info(kind, required);
    info.flags = flags;
    ar.SetPropertyInfo(&info);
}

bool Derives(const ObjectType* type, const ObjectType* required) { return !required || type->IsA(required); }

int16 ToCompact(float component) {
    float scaled = component * 127.0f;
    // Components of a unit vector stay within +-127; clamp anything else
    // (and NaN) instead of converting an out-of-range float.
    if (!(scaled > -32767.0f)) scaled = scaled != scaled ? 0.0f : -32767.0f;
    if (scaled > 32767.0f) scaled = 32767.0f;
    return int16(scaled);
}

}  // namespace

namespace PropertyDetail {
void SetBoundedInfo(Archive& ar, const PropertyOptions& o) {
    PropertyInfo info(PropertyInfo::kBounded);
    info.min = o.min;
    info.max = o.max;
    ar.SetPropertyInfo(&info);
}
}  // namespace PropertyDetail

// ---------------------------------------------------------------------------
// Value operators

Archive& SerializeColor(Archive& ar, Color& value) {
    SetInfo(ar, PropertyInfo::kColor);
    return ar.SerializeColor(value);
}

Archive& SerializeColorF(Archive& ar, Vector& rgba) {
    SetInfo(ar, PropertyInfo::kColorF);
    return ar.SerializeVector4(rgba.x, rgba.y, rgba.z, rgba.w);
}

Archive& SerializeVector(Archive& ar, Vector& value) {
    SetInfo(ar, PropertyInfo::kVector);
    return ar.SerializeVector4(value.x, value.y, value.z, value.w);
}

Archive& SerializeVector3Info(Archive& ar, Vector3& value) {
    // Three values make the whole vector: text forms close it after z.
    SetInfo(ar, PropertyInfo::kVector, PropertyInfo::kFlagThreeComponents);
    ar.SerializeFloat(value.x);
    ar.SerializeFloat(value.y);
    return ar.SerializeFloat(value.z);
}

Archive& SerializeVector3(Archive& ar, Vector& value) {
    float x = value.x, y = value.y, z = value.z;
    ar.SerializeFloat(x);
    ar.SerializeFloat(y);
    ar.SerializeFloat(z);
    value.Set(x, y, z, 0.0f);
    return ar;
}

Archive& SerializeVector2(Archive& ar, float& x, float& y) {
    SetInfo(ar, PropertyInfo::kVector, PropertyInfo::kFlagTwoComponents);
    ar.SerializeFloat(x);
    return ar.SerializeFloat(y);
}

Archive& SerializeRotation(Archive& ar, Quaternion& value) {
    SetInfo(ar, PropertyInfo::kRotation);
    return ar.SerializeVector4(value.x, value.y, value.z, value.w);
}

Archive& SerializeFourFloats(Archive& ar, Vector& value) {
    float v[4] = {value.x, value.y, value.z, value.w};
    for (float& f : v) ar.SerializeFloat(f);
    value.Set(v[0], v[1], v[2], v[3]);
    return ar;
}

Archive& SerializeFourFloats(Archive& ar, Quaternion& value) {
    float v[4] = {value.x, value.y, value.z, value.w};
    for (float& f : v) ar.SerializeFloat(f);
    value = Quaternion(v[0], v[1], v[2], v[3]);
    return ar;
}

Archive& SerializeEuler(Archive& ar, Euler& value) {
    SetInfo(ar, PropertyInfo::kEuler);
    ar.SerializeFloat(value.heading);
    ar.SerializeFloat(value.pitch);
    return ar.SerializeFloat(value.bank);
}

Archive& SerializeRange(Archive& ar, Range& value) {
    SetInfo(ar, PropertyInfo::kRange);
    ar.SerializeFloat(value.minValue);
    return ar.SerializeFloat(value.maxValue);
}

Archive& SerializeByte4(Archive& ar, uint8* bytes) {
    for (int i = 0; i < 4; ++i) ar.SerializeUInt8(bytes[i]);
    return ar;
}

Archive& SerializeEnumMask(Archive& ar, EnumValue& value) {
    SetInfo(ar, PropertyInfo::kEnum);
    SetInfo(ar, PropertyInfo::kPlain, PropertyInfo::kFlagEnumMask);
    return ar.SerializeEnum(value);
}

Archive& SerializeUnitVector(Archive& ar, Vector& value) {
    const float step = 1.0f / 127.0f;
    int16 x = 0, y = 0, z = 0;
    bool yNear = false, zNear = false;
    bool saving = ar.IsSaving();
    if (saving && ar.HasValue()) {
        x = ToCompact(value.x);
        yNear = value.y > -step && value.y < step;
        zNear = value.z > -step && value.z < step;
        if (!yNear) y = ToCompact(value.y);
        if (!zNear) z = ToCompact(value.z);
    }
    uint32 mark = ar.RefusedMark();
    ar.SerializeInt16(x);
    ar.SerializeBool(yNear);
    if (!yNear) ar.SerializeInt16(y);
    ar.SerializeBool(zNear);
    if (!zNear) ar.SerializeInt16(z);
    if (ar.IsLoading() && ar.LoadDelivered(mark)) {
        value.x = float(x) / 127.0f;
        value.y = yNear ? 0.0f : float(y) / 127.0f;
        value.z = zNear ? 0.0f : float(z) / 127.0f;
    }
    return ar;
}

// ---------------------------------------------------------------------------
// Type and object references

Archive& SerializeTypePtr(Archive& ar, ObjectType*& type, const ObjectType* required) {
    SetInfo(ar, PropertyInfo::kTypePtr, PropertyInfo::kFlagType, required);
    const ArchiveServices& s = GetArchiveServices();
    if (ar.mIndexedTypes) {
        if (ar.IsSaving()) {
            uint32 index = type ? uint32(type->GetIndex()) : 0xFFFFFFFFu;
            ar.SerializeUInt32(index);
        } else if (ar.IsLoading()) {
            uint32 index = 0xFFFFFFFFu;
            uint32 mark = ar.RefusedMark();
            ar.SerializeUInt32(index);
            if (!ar.LoadDelivered(mark)) return ar;
            ObjectType* found = index == 0xFFFFFFFFu || !s.typeAtIndex ? nullptr : s.typeAtIndex(int32(index));
            type = found && Derives(found, required) ? found : nullptr;
        }
        return ar;
    }
    if (ar.IsSaving()) {
        ScopedPath path;
        if (type) path = type->GetScopedName();
        ar.SerializeScopedPath(path);
    } else if (ar.IsLoading() && ar.HasValue()) {
        ScopedPath path;
        uint32 mark = ar.RefusedMark();
        ar.SerializeScopedPath(path);
        if (!ar.LoadDelivered(mark)) return ar;
        ObjectType* found = path.mName.IsEmpty() || !s.findType ? nullptr : s.findType(path);
        type = found && Derives(found, required) ? found : nullptr;
    }
    return ar;
}

Archive& SerializeTypeRes(Archive& ar, TypeRes& reference, const ObjectType* required) {
    SetInfo(ar, PropertyInfo::kTypeRes, 0, required);
    if (auto transfer = GetArchiveServices().serializeTypeRes) transfer(ar, reference, required);
    return ar;
}

Archive& SerializeInstanceRes(Archive& ar, WeakPtr<Object>& handle, ScopedName& name, const ObjectType* required) {
    SetInfo(ar, PropertyInfo::kInstanceRef, 0, required);
    if (ar.IsLoading()) {
        if (!ar.HasValue()) return ar;
        ar.mScratch.Clear();
        uint32 mark = ar.RefusedMark();
        ar.SerializeString(ar.mScratch);
        if (!ar.LoadDelivered(mark)) return ar;
        if (!Archive::IsNameText(ar.mScratch.CStr(), ar.mScratch.Length())) return ar.RefuseName();
        handle.Reset();
        if (ar.mScratch.IsEmpty()) {
            name = ScopedName();
            return ar;
        }
        name = ScopedName(ar.mScratch, ar.mScope);
        return ar.AddReference(handle, name, required);
    }
    if (ar.IsSaving()) {
        if (Object* object = handle.Get()) return ar.WriteReference(handle, object->GetScopedName());
        return ar.WriteReference(handle, name);
    }
    if (ar.mMode == kArchiveOther) {
        if (ar.IsCountingReferences()) handle.Reset();
        ar.VisitReference(handle, name, required);
    }
    return ar;
}

Archive& SerializeInstanceRes(Archive& ar, NamedHandle& reference, const ObjectType* required) {
    ScopedName name = reference.GetScopedName();
    SerializeInstanceRes(ar, reference.mHandle, name, required);
    reference.mScope = name.mScope;
    reference.mName = name.mName;
    reference.mIndex = name.mIndex;
    return ar;
}

Archive& SerializeOwnedInstance(SmartPtr<Object>& owner, ObjectType* type, Archive& ar, bool header) {
    const ArchiveServices& s = GetArchiveServices();
    if (!type) {
        if (owner.IsValid()) ar.mStructureChanged = true;
        owner.Reset();
        return ar;
    }
    if (!owner.IsValid() || owner->GetType() != type) {
        // The held object cannot take data of another type: replace it (or
        // drop it when no instance can be made).
        SmartPtr<Object> fresh;
        if (s.createInstance) s.createInstance(fresh, type);
        if (owner.IsValid() || fresh.IsValid()) ar.mStructureChanged = true;
        owner = fresh;
    }
    Object* object = owner.Get();
    if (!object) return ar;
    if (header) {
        // The name record must outlive the call only while the archive uses
        // it; archives never keep it past the next property.
        PropertyDecl decl = {PropertyDecl::kRuntimeName, type->GetName().GetText(), ""};
        ar.SetPropertyName(&decl);
        SetInfo(ar, PropertyInfo::kBlock);
        ar.BeginBlock();
    }
    object->SerializeProperties(ar);
    if (header) ar.EndBlock();
    return ar;
}

// ---------------------------------------------------------------------------
// Text forms

StringStream& operator<<(StringStream& out, const Color& value) {
    out << "Color(" << int(value.r) << ", " << int(value.g) << ", " << int(value.b) << ", " << int(value.a) << ")";
    return out;
}

StringStream& operator<<(StringStream& out, const Vector& value) {
    out << "(" << value.x << ", " << value.y << ", " << value.z << ", " << value.w << ")";
    return out;
}

StringStream& operator<<(StringStream& out, const Euler& value) {
    out << "Euler(" << value.heading << ", " << value.pitch << ", " << value.bank << ")";
    return out;
}

StringStream& AppendFloat2(StringStream& out, float x, float y) {
    out << "(" << x << ", " << y << ")";
    return out;
}

StringStream& operator<<(StringStream& out, const FloatWithPrecision& value) {
    if (value.digits == 0) return out << int(RoundToInt(value.value));
    char buffer[64];
    uint32 n = FloatToText(buffer, sizeof(buffer), value.digits, value.value);
    return out.Write(buffer, n);
}

// ---------------------------------------------------------------------------
// Angle and vector helpers

float NormalizeAngle180(float degrees) {
    if (!std::isfinite(degrees)) return degrees;
    // fmod keeps huge angles from looping; the result is then in (-360, 360).
    if (degrees > 360.0f || degrees < -360.0f) degrees = std::fmod(degrees, 360.0f);
    while (degrees > 180.0f) degrees -= 360.0f;
    while (degrees <= -180.0f) degrees += 360.0f;
    float magnitude = std::fabs(degrees) > 180.0f ? std::fabs(degrees) : 180.0f;
    if (std::fabs(degrees + 180.0f) <= 1e-6f * magnitude) degrees = 180.0f;
    return degrees;
}

void ClampVector3(Vector& out, const Vector& value, const Vector& low, const Vector& high) {
    auto clamp = [](float v, float lo, float hi) {
        float r = v > lo ? v : lo;
        return r < hi ? r : hi;
    };
    out.x = clamp(value.x, low.x, high.x);
    out.y = clamp(value.y, low.y, high.y);
    out.z = clamp(value.z, low.z, high.z);
}

bool IsFinite(float value) { return std::isfinite(value); }
bool IsFiniteVector3(const Vector& value) { return IsFinite(value.x) && IsFinite(value.y) && IsFinite(value.z); }

// ---------------------------------------------------------------------------
// EnumValue and the names text

namespace {

String JoinNames(const char* const* names, uint32 count) {
    String joined;
    for (uint32 i = 0; i < count; ++i) {
        if (i) joined.Append(" , ", 3);
        if (names[i]) joined.AppendCStr(names[i]);
    }
    return joined;
}

}  // namespace

EnumValue::EnumValue(const char* const* names, uint32 count)
    : mValue(nullptr), mCount(count), mOwnedNames(JoinNames(names, count)) {
    mNames = mOwnedNames.CStr();
}

EnumValue::EnumValue(int32* value, const char* const* names, uint32 count)
    : mValue(value), mCount(count), mOwnedNames(JoinNames(names, count)) {
    mNames = mOwnedNames.CStr();
}

EnumValue::EnumValue(const EnumValue& other)
    : mValue(other.mValue), mCount(other.mCount), mNames(other.mNames), mOwnedNames(other.mOwnedNames) {
    if (other.mNames == other.mOwnedNames.CStr()) mNames = mOwnedNames.CStr();
}

EnumValue& EnumValue::operator=(const EnumValue& other) {
    if (this == &other) return *this;
    mValue = other.mValue;
    mCount = other.mCount;
    mOwnedNames = other.mOwnedNames;
    mNames = other.mNames == other.mOwnedNames.CStr() ? mOwnedNames.CStr() : other.mNames;
    return *this;
}

uint32 CountEnumNames(const char* names) {
    if (!names) return 0;
    const char* p = names;
    while (IsBlank(*p)) ++p;
    if (!*p) return 0;
    uint32 count = 1;
    for (; *p; ++p)
        if (*p == ',') ++count;
    return count;
}

void GetEnumName(String& out, int32 index, const char* names) {
    out.Clear();
    if (!names || index < 0) return;
    const char* p = names;
    for (int32 i = 0; i < index; ++i) {
        while (*p && *p != ',') ++p;
        if (!*p) return;
        ++p;
    }
    while (IsBlank(*p)) ++p;
    const char* end = p;
    while (*end && *end != ',') ++end;
    while (end > p && IsBlank(end[-1])) --end;
    out.Assign(p, uint32(end - p));
}

int32 FindEnumIndex(const char* name, const char* names) {
    if (!name || !names) return -1;
    size_t length = std::strlen(name);
    const char* p = names;
    for (int32 index = 0;; ++index) {
        while (IsBlank(*p)) ++p;
        if (std::strncmp(p, name, length) == 0) {
            char after = p[length];
            if (after == 0 || after == ',' || IsBlank(after)) return index;
        }
        while (*p && *p != ',') ++p;
        if (!*p) return -1;
        ++p;
    }
}

void GetEnumDisplayName(String& out, const char* entry) {
    out.Clear();
    if (!entry) return;
    while (IsBlank(*entry)) ++entry;
    const char* end = entry;
    while (*end && *end != ',') ++end;
    while (end > entry && IsBlank(end[-1])) --end;
    const char* p = entry;
    while (p < end && *p != '_') ++p;
    if (p < end) ++p;  // past the prefix and its "_"
    else p = entry;    // no prefix: the whole entry
    bool wordStart = true;
    for (; p < end; ++p) {
        char c = *p;
        if (c == '_') {
            out.AppendChar(' ');
            wordStart = true;
            continue;
        }
        if (wordStart && c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
        else if (!wordStart && c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        out.AppendChar(c);
        wordStart = c == ' ';
    }
}
