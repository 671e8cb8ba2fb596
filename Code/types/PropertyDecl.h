#pragma once
// The records that travel with every property given to an Archive:
//
//   PropertyDecl  the property's name and help text (a static record per
//                 member, usually made by the NS_PROPERTY macros of
//                 types/Serializers.h);
//   PropertyInfo  editing information for one value (kind, flags, bounds,
//                 required type...), built on the stack before the value;
//   EnumValue     the view of an enumeration member that SerializeEnum takes.
//
// Kinds of PropertyInfo (what the editor and the text archives make of the
// value that follows):
//    0 plain value                     8 range (min and max floats)
//    1 number with a range (min, max)  9 type pointer (refType)
//    2 enumeration (names text)       10 TypeRes reference (refType)
//    3 colour of four bytes           11 value written inside its own block
//    4 colour of four floats          12 reference to a named object (refType)
//    5 vector (flag 0x08: two comps)  13 two-component value
//    6 rotation (quaternion)          14 two-component value with refType
//    7 Euler angles
#include "Base/String.h"
#include "Base/Types.h"

class ObjectType;

// Reduces a member name as written in source to the property name shown in
// texts: the part after the last "." or ">", without a leading "g", "m" or
// "s" when an upper-case letter follows ("this->mPos" -> "Pos", "gSpeed" ->
// "Speed", "mesh" -> "mesh"). The result points into the given text.
constexpr const char* ReducePropertyName(const char* text) {
    if (!text) return text;
    const char* start = text;
    for (const char* p = text; *p; ++p)
        if (*p == '.' || *p == '>') start = p + 1;
    if ((start[0] == 'g' || start[0] == 'm' || start[0] == 's') && start[1] >= 'A' && start[1] <= 'Z') ++start;
    return start;
}

struct PropertyDecl {
    enum : int32 {
        kPlainName = 0,    // name used unchanged
        kMemberName = 1,   // member name as in source; reduced on first use
        kRuntimeName = 2,  // name built at run time; used unchanged, set to 0 on first use
    };

    int32 kind;
    const char* name;
    const char* help;

    // A record for a member name, reduced at compile time (kind 0), so the
    // record is never written while archives read it.
    static constexpr PropertyDecl Member(const char* memberName, const char* helpText) {
        return PropertyDecl{kPlainName, ReducePropertyName(memberName), helpText};
    }

    // The name to present: reduces a kind-1 record in place (once) and turns
    // a kind-2 record into kind 0, as every archive that shows names does.
    // A kind-0 record is only read, so records made by PropertyDecl::Member
    // may be used by several archives at once.
    const char* Resolve() {
        if (kind == kPlainName) return name;
        if (kind == kMemberName) name = ReducePropertyName(name);
        kind = kPlainName;
        return name;
    }
};

// The documentation page of a type or package, written with their flags.
inline constexpr PropertyDecl kHelpPageDecl = PropertyDecl::Member("mHelpPage", "Documentation page");

struct PropertyInfo {
    static constexpr float kLowest = -3.4028235e38f;
    static constexpr float kHighest = 3.4028235e38f;

    enum Kind : int32 {
        kPlain = 0,
        kBounded = 1,
        kEnum = 2,
        kColor = 3,
        kColorF = 4,
        kVector = 5,
        kRotation = 6,
        kEuler = 7,
        kRange = 8,
        kTypePtr = 9,
        kTypeRes = 10,
        kBlock = 11,
        kInstanceRef = 12,
        kPair = 13,
        kTypedPair = 14,
    };
    enum Flags : int32 {
        kFlagList = 0x01,       // a list whose length goes through SerializeArraySize
        kFlagFixedList = 0x02,  // a list of `count` elements
        kFlagType = 0x04,       // type pointers and some vectors
        kFlagTwoComponents = 0x08,
        kFlagThreeComponents = 0x10,  // vectors of x, y and z only
        kFlagEnumMask = 0x20,
    };

    int32 kind = kPlain;
    int32 flags = 0;
    int32 count = 0;                      // fixed element count (kFlagFixedList)
    const ObjectType* refType = nullptr;  // required base type of kinds 9, 10, 12, 14
    int32 first = -1;                     // kind 2: the value
    int32 second = -1;                    // kind 2: the number of names
    const char* names = nullptr;          // kind 2: the names text (comma-separated)
    float min = kLowest;
    float max = kHighest;
    String text;  // lists: the element prototype written by a describing archive

    PropertyInfo() = default;
    explicit PropertyInfo(int32 kind_) : kind(kind_) {}
    PropertyInfo(int32 kind_, const ObjectType* required) : kind(kind_), refType(required) {}

    // Back to the defaults, except first and second, which keep their values.
    void Reset() {
        kind = kPlain;
        flags = 0;
        count = 0;
        refType = nullptr;
        names = nullptr;
        min = kLowest;
        max = kHighest;
        text.Clear();
    }
};

// The view of an enumeration member given to Archive::SerializeEnum.
struct EnumValue {
    int32* mValue = nullptr;     // the member
    uint32 mCount = 0;           // number of names
    const char* mNames = "";     // "AT_INVALID, AT_NUMBER"
    String mOwnedNames;          // storage when the names were given as a list

    EnumValue() = default;
    EnumValue(int32* value, uint32 count, const char* names) : mValue(value), mCount(count), mNames(names ? names : "") {}
    // The names of a list joined with " , " (into mOwnedNames).
    EnumValue(const char* const* names, uint32 count);
    EnumValue(int32* value, const char* const* names, uint32 count);

    EnumValue(const EnumValue& other);
    EnumValue& operator=(const EnumValue& other);
};

// Number of entries of a comma-separated names text (0 for an empty text).
uint32 CountEnumNames(const char* names);
// The index-th entry of a comma-separated names text without surrounding
// blanks; the empty text past the last entry.
void GetEnumName(String& out, int32 index, const char* names);
// Position of the first entry that begins with name and is followed by the
// end of the text, a blank or a comma; -1 when none matches.
int32 FindEnumIndex(const char* name, const char* names);
// WEAPONTYPE_PORTABLE_SCANNER -> "Portable Scanner": the prefix up to the
// first "_" dropped, "_" made blanks, words capitalised.
void GetEnumDisplayName(String& out, const char* entry);
