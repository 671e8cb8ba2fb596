#pragma once
// Permutation keys of the shaders: the process-wide key layout, the records a
// cooked shader describes its options, constants and textures with, the
// compact variant index and the permutation names.
//
// A permutation key is a 64-bit word. Bit 0 is the program kind ("_VERTEX"
// code 0, "_PIXEL" code 1). The global options own fields that the layout
// gives out from bit 63 downwards (bits 23 to 63 with the tables here); the
// low bits between are each shader's own options. An option is set in a key
// K when (K & mask) == value; code 0 of a field means none of its options.
#include "Base/Array.h"
#include "Base/Math/Vector.h"
#include "Base/String.h"
#include "Base/Symbol.h"
#include "Base/Types.h"
#include "resources/ResourceRef.h"

// {value, mask}: a key K satisfies it when (K & mMask) == mValue.
struct ShaderKeyCondition {
    uint64 mValue = 0;
    uint64 mMask = 0;
    bool Holds(uint64 key) const { return (key & mMask) == mValue; }
};

// A named list of options of which at most one is set at a time.
struct ShaderOptionGroup {
    Symbol mName;
    Array<Symbol> mOptions;
    bool mReservesNone = false;
};

// For an option, the key conditions of which at least one must hold for the
// option to be used.
struct ShaderOptionRequirement {
    Symbol mOption;
    Array<ShaderKeyCondition> mConditions;
};

struct ShaderKeyEntry {
    Symbol mOption;
    uint64 mValue = 0;
    uint64 mMask = 0;
};

// One constant a shader's programs declare. mDescA to mDescD are the four
// bytes handed to the drivers (GetRegisterDescriptors): for the constants the
// drivers bind themselves (opcode, register, argument, spare); material
// constants keep their register in mDescB and their value kind in mDescD.
struct ShaderConstant {
    Vector mDefault{0.0f, 0.0f, 0.0f, 0.0f};
    uint64 mCondValue = 0;
    uint64 mCondMask = 0;
    int32 mDescA = 0;  // stored as one byte
    uint32 mDescB = 0;
    uint32 mWordC = 0;  // number of components, 1 to 4
    uint32 mDescC = 0;
    int32 mDescD = 0;  // stored as one byte
    Symbol mAuxName;   // help text for editors
    float mAuxValue0 = 0.0f;
    float mAuxValue1 = 0.0f;
    uint32 mFlags = 0;  // bit 0: in use
    Symbol mName;

    bool IsActive(uint64 key) const { return (mFlags & 1) != 0 && (key & mCondMask) == mCondValue; }
};

// One texture a shader's programs sample. The drivers' own textures are
// (source kind, unit, argument, texture kind) in mDescA, mDescB, mDescC,
// mDescD; material textures keep their unit in mDescB and their texture kind
// in mDescD.
struct ShaderTextureBinding {
    uint64 mCondValue = 0;
    uint64 mCondMask = 0;
    int32 mDescD = 0;  // stored as one byte
    int32 mDescA = 0;  // stored as one byte
    uint32 mDescB = 0;
    uint32 mDescC = 0;
    TypeRes mTexture;  // default texture
    Symbol mAuxName;   // help text
    uint32 mFlags = 0;  // bit 0: in use
    Symbol mName;

    bool IsActive(uint64 key) const { return (mFlags & 1) != 0 && (key & mCondMask) == mCondValue; }
};

// The four descriptor bytes as one word, A in the lowest byte.
inline uint32 PackShaderDescriptor(int32 a, uint32 b, uint32 c, int32 d) {
    return (uint32(a) & 0xFFu) | (b & 0xFFu) << 8 | (c & 0xFFu) << 16 | (uint32(d) & 0xFFu) << 24;
}

// ---- the key layout ---------------------------------------------------------------

// Bits 1 to kShaderOwnKeyBitsMax - 1 belong to the shaders' own options; a
// cooked shader claiming more own bits is refused.
constexpr uint32 kShaderOwnKeyBitsMax = 23;
constexpr uint32 kShaderGlobalOptionCount = 48;
constexpr uint32 kShaderGlobalGroupCount = 19;
constexpr uint32 kShaderKeyOptionCount = kShaderGlobalOptionCount + 2;  // with "_VERTEX" and "_PIXEL"

struct ShaderKeyAssignment {
    Symbol mOption;
    uint64 mValue = 0;
    uint64 mMask = 0;
    uint8 mShift = 0;  // index of the mask's lowest set bit
};

// A global option group as the layout keeps it.
struct ShaderGlobalGroup {
    static constexpr uint32 kMaxOptions = 12;
    Symbol mName;
    Symbol mOptions[kMaxOptions];  // "NONE" marks the none entry
    uint32 mOptionCount = 0;
    bool mReservesNone = true;
};

// Built once, on first use, from the global groups and options; never
// changed afterwards. It lives for the whole process in fixed storage (no
// heap block outlives the run's services).
struct ShaderKeyLayout {
    ShaderGlobalGroup mGroups[kShaderGlobalGroupCount];   // table order
    ShaderKeyAssignment mOptions[kShaderKeyOptionCount];  // declaration order, then "_VERTEX", "_PIXEL"
    ShaderKeyEntry mKeyTable[kShaderKeyOptionCount];      // all 50, sorted by option name
    uint8 mDigest[16] = {};

    // The assignment of a global option (or "_VERTEX", "_PIXEL"), else null.
    const ShaderKeyAssignment* Find(Symbol option) const;
    // Value and mask of a global option; 0 for an unknown one.
    uint64 GetValue(Symbol option) const;
    uint64 GetMask(Symbol option) const;
    // The entry of the sorted global key table, else null.
    const ShaderKeyEntry* FindEntry(Symbol option) const;
};

const ShaderKeyLayout& GetShaderKeyLayout();

// The global options in declaration order, then "_VERTEX" and "_PIXEL".
Symbol GetShaderKeyOptionName(uint32 index);

// ---- key helpers --------------------------------------------------------------------

// The compact variant index: the key's bits, scanned from bit 63 downwards
// over bitCount positions (clamped to 64), taken where the mask has a 1, the
// first taken ending up highest.
uint32 CompactKeyBits(uint64 key, uint64 mask, uint32 bitCount);

// The entry of option in a table sorted by option name, else null.
const ShaderKeyEntry* FindShaderKeyEntry(const ShaderKeyEntry* first, const ShaderKeyEntry* last, Symbol option);
inline const ShaderKeyEntry* FindShaderKeyEntry(const Array<ShaderKeyEntry>& table, Symbol option) {
    return FindShaderKeyEntry(table.begin(), table.end(), option);
}
void SortShaderKeyTable(Array<ShaderKeyEntry>& table);

// The resource name of a shader's permutation: the shader's scope, its name
// without extension, "/", the key's low 32 bits as upper-case hexadecimal,
// "_p.hlsl" (Lit.hlsl in /Shaders/ with 0x1A2B: "/Shaders/Lit/1A2B_p.hlsl").
String MakeShaderPermutationName(Symbol shaderScope, Symbol shaderName, uint64 key);
// The reverse: the shader's scope, name and key bits of a permutation name.
// False when the name has not that form.
bool ParseShaderPermutationName(const char* permutationPath, String& shaderPath, uint32& key);

// ---- driver data ------------------------------------------------------------------

// The driver data that follows a cooked shader's data blocks. For the GL
// drivers ("OGL", and the driver-less runs): n uint32 source lengths, then the
// t bytes of all sources back to back (GLSL without its "#version" line,
// which the driver's stage header brings). For the Dx9 driver: n stage bytes
// (0 vertex, 1 pixel), n uint32 program sizes, then the t-byte program blob.
// mDriverDataSize is {t, all driver bytes}.
struct ShaderDriverData {
    enum Layout : uint8 { kNone = 0, kSources = 1, kPrograms = 2 };
    Layout mLayout = kNone;
    Array<uint8> mStages;    // kPrograms only
    Array<uint32> mLengths;  // one per entry
    Array<uint8> mBytes;     // t bytes

    void Clear();
    uint32 GetEntryCount() const { return uint32(mLengths.Size()); }
    // Byte offset of entry index inside mBytes (the sum of the lengths before it).
    uint32 GetOffset(uint32 index) const;
    // Appends a source of the kSources layout.
    void AddSource(const String& text);
};

// Parses driver bytes for entryCount entries and dataSize bytes of text or
// programs. The layout follows from the byte count (4n + t sources, 5n + t
// programs); the lengths must sum to dataSize. False (out cleared, reason
// set) when the bytes do not match.
bool ParseShaderDriverData(const uint8* bytes, uint32 size, uint32 entryCount, uint32 dataSize, ShaderDriverData& out,
                           const char*& reason);
// Writes driver data in its layout (little-endian).
void WriteShaderDriverData(const ShaderDriverData& data, Array<uint8>& out);
