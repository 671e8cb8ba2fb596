#pragma once
// Property declarations and the archive operators of the engine's value types.
//
// Declaring a class's properties
// ------------------------------
// SerializeProperties calls its parent's first, then declares each member
// with NS_PROPERTY (archive, member, help text, options...). The member's C++
// type chooses the transfer; the options refine it:
//
//     void Door::SerializeProperties(Archive& ar) {
//         Entity::SerializeProperties(ar);
//         NS_PROPERTY(ar, mOpenTime, "Seconds the door takes to open", PropRange(0.1f, 30.0f));
//         NS_PROPERTY(ar, mKind, "How the door moves", PropEnum("DOOR_SLIDING, DOOR_SWINGING"));
//         NS_PROPERTY(ar, mPartner, "Door that opens with this one", PropRequired(Door::GetTypeDesc()));
//         NS_PROPERTY(ar, mTint, "Colour of the frame");
//         NS_PROPERTY(ar, mTags, "Tags", PropBlocks());
//         NS_PROPERTY(ar, mDebugName, "Name in debug views", PropLevel(3));
//     }
//
// The property name is the member name without its "m", "g" or "s" prefix
// ("mOpenTime" is shown as "OpenTime"), worked out at compile time into a
// static PropertyDecl. Supported member types:
//   bool, int8..int64, uint8..uint64, float       (PropRange: a bounded number, kind 1)
//   enumerations and integers with PropEnum       (the names text, kind 2)
//   String, Symbol, ScopedPath, ScopedName
//   Color (kind 3), Vector (kind 5), Vector3 (kind 5), Quaternion (kind 6),
//   Euler (kind 7), Range (kind 8)
//   ObjectType*                                    (type pointer, PropRequired)
//   NamedHandle                                    (named object reference, PropRequired)
//   records with a member  void Serialize(Archive&)  (PropBlocks: inside a block)
//   arrays (Array, HeapArray, InlineArray, ByteBuffer) of any of these
//                                                  (PropBlocks: a block per element)
// A member of another type, an enumeration without PropEnum, or an option
// that does not fit the member is a compile-time error.
//
// The operators below can also be called directly, after SetPropertyName,
// for values that need more than a declaration (owned sub-objects, fixed-class
// resource references...). Each returns the archive.
#include <type_traits>

#include "Base/Math/Euler.h"
#include "Base/Math/MathTypes.h"
#include "Base/Math/Quaternion.h"
#include "Base/Math/Vector.h"
#include "Base/NamedHandle.h"
#include "Base/SmartPtr.h"
#include "types/Archive.h"

class ObjectType;
class Object;
class TypeRes;

// ---------------------------------------------------------------------------
// Value operators (set the property info of their kind, then transfer)

Archive& SerializeColor(Archive& ar, Color& value);             // kind 3
Archive& SerializeColorF(Archive& ar, Vector& rgba);            // kind 4: r, g, b, a as four floats
Archive& SerializeVector(Archive& ar, Vector& value);           // kind 5, four floats
Archive& SerializeVector3Info(Archive& ar, Vector3& value);     // kind 5, three floats
// x, y, z of a 16-byte vector without property info; the vector becomes
// (x, y, z, 0).
Archive& SerializeVector3(Archive& ar, Vector& value);
Archive& SerializeVector2(Archive& ar, float& x, float& y);     // kind 5, flags 0x08
Archive& SerializeRotation(Archive& ar, Quaternion& value);     // kind 6
// Four floats one by one, without property info.
Archive& SerializeFourFloats(Archive& ar, Vector& value);
Archive& SerializeFourFloats(Archive& ar, Quaternion& value);
Archive& SerializeEuler(Archive& ar, Euler& value);             // kind 7
Archive& SerializeRange(Archive& ar, Range& value);             // kind 8
Archive& SerializeByte4(Archive& ar, uint8* bytes);             // bytes 0 to 3, no info
// Kind 2, then kind 0 with flags 0x20, then the enumeration.
Archive& SerializeEnumMask(Archive& ar, EnumValue& value);

// Compact direction for network streams: x as int16 (x * 127, truncated);
// y and z each as a bool "near zero" (strictly within 1/127 of 0) followed,
// when false, by the int16 of the component * 127. Loading gives
// integer / 127, and 0 for components near zero.
Archive& SerializeUnitVector(Archive& ar, Vector& value);

// ---------------------------------------------------------------------------
// Type and object references

// Type pointer (kind 9, flags 4): the registry index as uint32 (-1 for none)
// in archives with mIndexedTypes, else the type's ScopedPath. A loaded type
// that is unknown or does not derive from required (null: any type) gives
// null.
Archive& SerializeTypePtr(Archive& ar, ObjectType*& type, const ObjectType* required);
// TypeRes (kind 10), transferred by the resource manager's service
// (types/ArchiveServices.h).
Archive& SerializeTypeRes(Archive& ar, TypeRes& reference, const ObjectType* required);

// Reference to a named object instance (kind 12): loading reads the name
// (relative names against the archive's mScope), releases the handle and
// hands the name to AddReference so that the archive or a later pass
// connects the object; saving writes the held object's own name, or the
// stored name when the handle is empty; other passes hand the stored name to
// AddReference (clearing the handle first when the archive counts
// references).
Archive& SerializeInstanceRes(Archive& ar, WeakPtr<Object>& handle, ScopedName& name, const ObjectType* required);
Archive& SerializeInstanceRes(Archive& ar, NamedHandle& reference, const ObjectType* required);

// Owned sub-object. With a type: a held object that is missing or of another
// type is replaced by a new instance of the type (mStructureChanged is set);
// the held object's properties follow, inside a block named after the type
// when header is set. Without a type: the held object is released
// (mStructureChanged set when there was one).
Archive& SerializeOwnedInstance(SmartPtr<Object>& owner, ObjectType* type, Archive& ar, bool header);

// ---------------------------------------------------------------------------
// Arrays

// The property-name record of array element prototypes ("t").
extern PropertyDecl gArrayElementDecl;

// The array pattern: nothing when loading a property that is absent; a
// describing archive first receives an empty element prototype; property info
// with the list flag (kind 11 with perElementBlocks); the count through
// SerializeArraySize (loading resizes the array: new elements are
// default-constructed, surplus ones cut off); then each element through
// transfer(archive, element), inside BeginBlock/EndBlock with perElementBlocks.
template <class A, class Transfer>
Archive& SerializeArray(Archive& ar, A& array, bool perElementBlocks, Transfer&& transfer) {
    if (ar.IsLoading() && !ar.HasValue()) return ar;
    PropertyInfo info;
    if (ar.IsDescribing()) {
        Archive* proto = ar.GetPrototypeArchive();
        typename A::value_type element{};
        proto->SetPropertyName(&gArrayElementDecl);
        if (perElementBlocks) {
            PropertyInfo blockInfo(PropertyInfo::kBlock);
            proto->SetPropertyInfo(&blockInfo);
            if (proto->HasValue() || proto->IsSaving()) {
                proto->BeginBlock();
                transfer(*proto, element);
                proto->EndBlock();
            }
        } else {
            transfer(*proto, element);
        }
        ar.EndPrototype(info);
    }
    info.flags |= PropertyInfo::kFlagList;
    if (perElementBlocks) info.kind = PropertyInfo::kBlock;
    ar.SetPropertyInfo(&info);
    uint32 count = uint32(array.Size());
    uint32 mark = ar.RefusedMark();
    ar.SerializeArraySize(count);
    if (ar.IsLoading()) {
        // A refused count leaves the array as it is; reading its old elements
        // would consume values that belong to the properties after it.
        if (!ar.LoadDelivered(mark)) return ar;
        array.Resize(count);
    }
    for (auto& element : array) {
        if (perElementBlocks) ar.BeginBlock();
        transfer(ar, element);
        if (perElementBlocks) ar.EndBlock();
    }
    return ar;
}

template <class A>
Archive& SerializeSymbolArray(Archive& ar, A& array, bool perElementBlocks) {
    return SerializeArray(ar, array, perElementBlocks, [](Archive& a, Symbol& s) { a.SerializeSymbol(s); });
}

template <class A>
Archive& SerializeTypePtrArray(Archive& ar, A& array, const ObjectType* required, bool perElementBlocks = false) {
    return SerializeArray(ar, array, perElementBlocks,
                          [required](Archive& a, ObjectType*& t) { SerializeTypePtr(a, t, required); });
}

// Records whose own operation is record.Serialize(archive).
template <class A>
Archive& SerializeRecordArray2(Archive& ar, A& array, bool perElementBlocks) {
    return SerializeArray(ar, array, perElementBlocks, [](Archive& a, auto& record) { record.Serialize(a); });
}

// ---------------------------------------------------------------------------
// Enumeration view helpers (declared with EnumValue in types/PropertyDecl.h)

// Transfers an enumeration member of any integral or enum type through
// Archive::SerializeEnum with the given names text.
template <class E>
Archive& SerializeEnumMember(Archive& ar, E& member, const char* names) {
    static_assert(std::is_enum_v<E> || std::is_integral_v<E>, "enumerations and integers only");
    int32 value = int32(member);
    EnumValue view(&value, CountEnumNames(names), names);
    uint32 mark = ar.RefusedMark();
    ar.SerializeEnum(view);
    if (ar.IsLoading() && ar.LoadDelivered(mark)) member = E(value);
    return ar;
}

// ---------------------------------------------------------------------------
// Text forms

class StringStream;

// A float printed with a number of digits (0: rounded to an integer, halves up).
struct FloatWithPrecision {
    float value;
    int32 digits;
};

StringStream& operator<<(StringStream& out, const Color& value);   // Color(r, g, b, a)
StringStream& operator<<(StringStream& out, const Vector& value);  // (x, y, z, w)
StringStream& operator<<(StringStream& out, const Euler& value);   // Euler(h, p, b)
StringStream& operator<<(StringStream& out, const FloatWithPrecision& value);
// (x, y)
StringStream& AppendFloat2(StringStream& out, float x, float y);

// ---------------------------------------------------------------------------
// Angle and vector helpers used by these values

// Into (-180, 180] by adding or subtracting 360; values within a relative
// 1e-6 of -180 become 180.
float NormalizeAngle180(float degrees);
// Each of x, y, z: max(value, low) limited to high.
void ClampVector3(Vector& out, const Vector& value, const Vector& low, const Vector& high);
bool IsFinite(float value);
bool IsFiniteVector3(const Vector& value);

// ---------------------------------------------------------------------------
// Declaration helpers

// Options of NS_PROPERTY.
struct PropRange {   // a number with a meaningful range (kind 1)
    float min;
    float max;
    constexpr PropRange(float lo, float hi) : min(lo), max(hi) {}
};
struct PropEnum {    // an enumeration: "PREFIX_A, PREFIX_B"
    const char* names;
    constexpr explicit PropEnum(const char* n) : names(n) {}
};
struct PropRequired {  // required base type of type pointers and object references
    const ObjectType* type;
    explicit PropRequired(const ObjectType* t) : type(t) {}
};
struct PropBlocks {  // records inside a block; arrays with a block per element
    constexpr PropBlocks() = default;
};
struct PropLevel {   // edit level of this property (PushLevel/PopLevel around it)
    int32 level;
    constexpr explicit PropLevel(int32 l) : level(l) {}
};

struct PropertyOptions {
    const char* enumNames = nullptr;
    const ObjectType* required = nullptr;
    float min = PropertyInfo::kLowest;
    float max = PropertyInfo::kHighest;
    bool bounded = false;
    bool blocks = false;
    int32 level = -1;
};

namespace PropertyDetail {

inline void Apply(PropertyOptions& o, const PropRange& r) {
    o.bounded = true;
    o.min = r.min;
    o.max = r.max;
}
inline void Apply(PropertyOptions& o, const PropEnum& e) { o.enumNames = e.names; }
inline void Apply(PropertyOptions& o, const PropRequired& r) { o.required = r.type; }
inline void Apply(PropertyOptions& o, const PropBlocks&) { o.blocks = true; }
inline void Apply(PropertyOptions& o, const PropLevel& l) { o.level = l.level; }

template <class T>
concept SerializableRecord = requires(T& value, Archive& ar) { value.Serialize(ar); };

template <class T>
concept EngineArray = requires(T& a) {
    typename T::value_type;
    a.Size();
    a.Resize(size_t(0));
    a.begin();
};

template <class T>
struct ElementOf {
    using Type = T;
};
template <EngineArray T>
struct ElementOf<T> {
    using Type = typename T::value_type;
};

template <class T>
inline constexpr bool kIsNumber = std::is_arithmetic_v<T> && !std::is_same_v<T, bool>;

template <class T>
inline constexpr bool kDependentFalse = false;

void SetBoundedInfo(Archive& ar, const PropertyOptions& o);

// One value of a declared property.
template <class T>
void Transfer(Archive& ar, T& value, const PropertyOptions& o) {
    if constexpr (std::is_enum_v<T>) {
        SerializeEnumMember(ar, value, o.enumNames);
    } else if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool>) {
        if (o.enumNames) {
            SerializeEnumMember(ar, value, o.enumNames);
            return;
        }
        if (o.bounded) SetBoundedInfo(ar, o);
        if constexpr (std::is_same_v<T, int8>) ar.SerializeInt8(value);
        else if constexpr (std::is_same_v<T, uint8>) ar.SerializeUInt8(value);
        else if constexpr (std::is_same_v<T, int16>) ar.SerializeInt16(value);
        else if constexpr (std::is_same_v<T, uint16>) ar.SerializeUInt16(value);
        else if constexpr (std::is_same_v<T, int32>) ar.SerializeInt32(value);
        else if constexpr (std::is_same_v<T, uint32>) ar.SerializeUInt32(value);
        else if constexpr (std::is_same_v<T, int64>) ar.SerializeInt64(value);
        else if constexpr (std::is_same_v<T, uint64>) ar.SerializeUInt64(value);
        else static_assert(kDependentFalse<T>, "use the fixed-width integer types of Base/Types.h");
    } else if constexpr (std::is_same_v<T, bool>) {
        ar.SerializeBool(value);
    } else if constexpr (std::is_same_v<T, float>) {
        if (o.bounded) SetBoundedInfo(ar, o);
        ar.SerializeFloat(value);
    } else if constexpr (std::is_same_v<T, String>) {
        ar.SerializeString(value);
    } else if constexpr (std::is_same_v<T, Symbol>) {
        ar.SerializeSymbol(value);
    } else if constexpr (std::is_same_v<T, ScopedPath>) {
        ar.SerializeScopedPath(value);
    } else if constexpr (std::is_same_v<T, ScopedName>) {
        ar.SerializeScopedName(value);
    } else if constexpr (std::is_same_v<T, Color>) {
        SerializeColor(ar, value);
    } else if constexpr (std::is_same_v<T, Vector>) {
        SerializeVector(ar, value);
    } else if constexpr (std::is_same_v<T, Vector3>) {
        SerializeVector3Info(ar, value);
    } else if constexpr (std::is_same_v<T, Quaternion>) {
        SerializeRotation(ar, value);
    } else if constexpr (std::is_same_v<T, Euler>) {
        SerializeEuler(ar, value);
    } else if constexpr (std::is_same_v<T, Range>) {
        SerializeRange(ar, value);
    } else if constexpr (std::is_same_v<T, ObjectType*>) {
        SerializeTypePtr(ar, value, o.required);
    } else if constexpr (std::is_same_v<T, NamedHandle>) {
        SerializeInstanceRes(ar, value, o.required);
    } else if constexpr (EngineArray<T>) {
        // The per-element block is the array's; the element itself opens none.
        PropertyOptions element = o;
        element.blocks = false;
        SerializeArray(ar, value, o.blocks, [&element](Archive& a, typename T::value_type& e) { Transfer(a, e, element); });
    } else if constexpr (SerializableRecord<T>) {
        if (o.blocks) {
            PropertyInfo info(PropertyInfo::kBlock);
            ar.SetPropertyInfo(&info);
            ar.BeginBlock();
            value.Serialize(ar);
            ar.EndBlock();
        } else {
            value.Serialize(ar);
        }
    } else {
        static_assert(kDependentFalse<T>,
                      "no archive transfer for this member type: give it a Serialize(Archive&) member "
                      "or call an operator of types/Serializers.h directly");
    }
}

template <class T>
inline constexpr bool kNeedsNames = std::is_enum_v<typename ElementOf<T>::Type>;
template <class T>
inline constexpr bool kTakesNames = std::is_enum_v<typename ElementOf<T>::Type> ||
                                    (std::is_integral_v<typename ElementOf<T>::Type> &&
                                     !std::is_same_v<typename ElementOf<T>::Type, bool>);
template <class T>
inline constexpr bool kTakesRange = kIsNumber<typename ElementOf<T>::Type> && !std::is_enum_v<typename ElementOf<T>::Type>;
template <class T>
inline constexpr bool kTakesRequired = std::is_same_v<typename ElementOf<T>::Type, ObjectType*> ||
                                       std::is_same_v<typename ElementOf<T>::Type, NamedHandle>;
template <class T>
inline constexpr bool kTakesBlocks = EngineArray<T> || SerializableRecord<T>;

}  // namespace PropertyDetail

// Declares nothing by itself: sets the property name, then transfers the
// member as its type and the options say. Used through NS_PROPERTY.
template <class T, class... Options>
Archive& SerializeProperty(Archive& ar, PropertyDecl& decl, T& value, const Options&... options) {
    using namespace PropertyDetail;
    constexpr bool hasEnum = (std::is_same_v<Options, PropEnum> || ...);
    constexpr bool hasRange = (std::is_same_v<Options, PropRange> || ...);
    constexpr bool hasRequired = (std::is_same_v<Options, PropRequired> || ...);
    constexpr bool hasBlocks = (std::is_same_v<Options, PropBlocks> || ...);
    static_assert(!kNeedsNames<T> || hasEnum, "an enumeration member needs its names: PropEnum(\"KIND_A, KIND_B\")");
    static_assert(!hasEnum || kTakesNames<T>, "PropEnum fits enumeration and integer members only");
    static_assert(!hasRange || kTakesRange<T>, "PropRange fits number members only");
    static_assert(!(hasRange && hasEnum), "a member is either bounded or an enumeration");
    static_assert(!hasRequired || kTakesRequired<T>, "PropRequired fits ObjectType* and NamedHandle members only");
    static_assert(!hasBlocks || kTakesBlocks<T>, "PropBlocks fits arrays and records only");
    PropertyOptions o;
    (Apply(o, options), ...);
    if (o.level >= 0) ar.PushLevel(o.level);
    ar.SetPropertyName(&decl);
    Transfer(ar, value, o);
    if (o.level >= 0) ar.PopLevel();
    return ar;
}

// NS_PROPERTY (archive, member, help text, options...): one property.
#define NS_PROPERTY(archive, member, help, ...)                                                        \
    do {                                                                                               \
        static constinit PropertyDecl nsPropertyDecl_ = PropertyDecl::Member(#member, help);           \
        ::SerializeProperty((archive), nsPropertyDecl_, (member)__VA_OPT__(, ) __VA_ARGS__);           \
    } while (0)

// NS_PROPERTY_NAMED (archive, "Name", value, help text, options...): a
// property whose shown name is not derived from the member (a local value,
// an element of a record...). The name is used unchanged.
#define NS_PROPERTY_NAMED(archive, name, value, help, ...)                                             \
    do {                                                                                               \
        static constinit PropertyDecl nsPropertyDecl_ = {PropertyDecl::kPlainName, name, help};        \
        ::SerializeProperty((archive), nsPropertyDecl_, (value)__VA_OPT__(, ) __VA_ARGS__);            \
    } while (0)
