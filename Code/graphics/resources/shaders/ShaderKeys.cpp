#include "graphics/resources/shaders/ShaderKeys.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "Base/Digest.h"

namespace {

// The global options, in declaration order; "_VERTEX" and "_PIXEL" follow.
const char* const kGlobalOptionNames[kShaderKeyOptionCount] = {
    "_VT_BASIC", "_VT_BASIC_LIT", "_VT_SKELETAL", "_VT_SKELETAL_MORPH", "_VT_PARTICLE", "_VT_PROCEDURAL",
    "_VT_SCREEN", "_DISSOLVE", "_CLIP_PLANES", "_LIGHT_MAP", "_1_INDEX_LIGHT_MAP", "_2_INDEX_LIGHT_MAP",
    "_LIGHT2", "_LIGHT1", "_LIGHT0", "_AMBIENT_LIGHT", "_FETCH4", "_NVIDIA_3D_VISION", "_NVIDIA_SHADOWS",
    "_DISTANCE_CULL", "_SH_LIGHTING", "_USE_DEFORMERS", "_CSM2", "_CSM3", "_CSM4", "_HDR_BIAS", "_IS_LIGHTING",
    "_IS_LIGHTING_TWOSIDED", "_IS_ORBIT", "_IS_SIZEKEYS", "_IS_COLORKEYS", "_FULL_ROTATION", "_Z_ROTATION",
    "_SH_SPRITE", "_SH_PLANE", "_SH_STRETCH_SPRITE", "_SH_LINE_TRACER", "_PARTICLE_XFORM", "_2D_PROJECTOR",
    "_CUBE_PROJECTOR", "_INDEX_LIGHT_COUNT_1", "_INDEX_LIGHT_COUNT_2", "_INDEX_LIGHT_COUNT_3",
    "_INDEX_LIGHT_COUNT_4", "_INDEX_LIGHT_COUNT_5", "_INDEX_LIGHT_COUNT_6", "_INDEX_LIGHT_COUNT_7",
    "_INDEX_LIGHT_COUNT_8", "_VERTEX", "_PIXEL"};

constexpr uint32 kVertexIndex = kShaderGlobalOptionCount;
constexpr uint32 kPixelIndex = kShaderGlobalOptionCount + 1;

struct GlobalGroupText {
    const char* mName;
    const char* mOptions;
};

const GlobalGroupText kGlobalGroups[kShaderGlobalGroupCount] = {
    {"_VERTEX_TYPE", "NONE, _VT_BASIC, _VT_BASIC_LIT, _VT_SKELETAL, _VT_SKELETAL_MORPH, _VT_PARTICLE, _VT_PROCEDURAL, "
                     "_VT_SCREEN"},
    {"_CSM", "NONE, _CSM2, _CSM3, _CSM4"},
    {"_F4", "NONE, _NVIDIA_SHADOWS, _FETCH4"},
    {"_INDEXLIGHT_COUNTS", "NONE, _INDEX_LIGHT_COUNT_1, _INDEX_LIGHT_COUNT_2, _INDEX_LIGHT_COUNT_3, "
                           "_INDEX_LIGHT_COUNT_4, _INDEX_LIGHT_COUNT_5, _INDEX_LIGHT_COUNT_6, _INDEX_LIGHT_COUNT_7, "
                           "_INDEX_LIGHT_COUNT_8"},
    {"_PROJECTION_TYPE", "NONE, _2D_PROJECTOR, _CUBE_PROJECTOR"},
    {"_ROTATION_TYPE", "NONE, _Z_ROTATION, _FULL_ROTATION"},
    {"_SHAPE", "NONE, _SH_SPRITE, _SH_PLANE, _SH_STRETCH_SPRITE, _SH_LINE_TRACER"},
    {"_SHAPE2", "NONE, _IS_LIGHTING, _SH_STRETCH_SPRITE, _SH_LINE_TRACER"},
    {"_SHAPE3", "NONE, _IS_LIGHTING_TWOSIDED, _SH_STRETCH_SPRITE, _SH_LINE_TRACER"},
    {"_STATIC_EXCLUSION0", "NONE, _VT_SKELETAL_MORPH, _VT_PARTICLE, _LIGHT_MAP"},
    {"_STATIC_EXCLUSION1", "NONE, _VT_SKELETAL_MORPH, _VT_PARTICLE, _1_INDEX_LIGHT_MAP, _2_INDEX_LIGHT_MAP"},
    {"_STATIC_EXCLUSION2", "NONE, _VT_SKELETAL_MORPH, _VT_PARTICLE, _INDEX_LIGHT_COUNT_1, _INDEX_LIGHT_COUNT_2, "
                           "_INDEX_LIGHT_COUNT_3, _INDEX_LIGHT_COUNT_4, _INDEX_LIGHT_COUNT_5, _INDEX_LIGHT_COUNT_6, "
                           "_INDEX_LIGHT_COUNT_7, _INDEX_LIGHT_COUNT_8"},
    {"_STATIC_EXCLUSION3", "NONE, _SH_LIGHTING, _LIGHT_MAP"},
    {"_STATIC_EXCLUSION4", "NONE, _SH_LIGHTING, _1_INDEX_LIGHT_MAP, _2_INDEX_LIGHT_MAP"},
    {"_STATIC_EXCLUSION5", "NONE, _SH_LIGHTING, _VT_PARTICLE, _VT_BASIC_LIT, _INDEX_LIGHT_COUNT_1, "
                           "_INDEX_LIGHT_COUNT_2, _INDEX_LIGHT_COUNT_3, _INDEX_LIGHT_COUNT_4, _INDEX_LIGHT_COUNT_5, "
                           "_INDEX_LIGHT_COUNT_6, _INDEX_LIGHT_COUNT_7, _INDEX_LIGHT_COUNT_8"},
    {"_STATIC_EXCLUSION6", "NONE, USE_DEFORMERS, _LIGHT_MAP"},
    {"_STATIC_EXCLUSION7", "NONE, USE_DEFORMERS, _1_INDEX_LIGHT_MAP, _2_INDEX_LIGHT_MAP"},
    {"_STATIC_EXCLUSION8", "NONE, USE_DEFORMERS, _VT_PARTICLE, _VT_BASIC_LIT, _INDEX_LIGHT_COUNT_1, "
                           "_INDEX_LIGHT_COUNT_2, _INDEX_LIGHT_COUNT_3, _INDEX_LIGHT_COUNT_4, _INDEX_LIGHT_COUNT_5, "
                           "_INDEX_LIGHT_COUNT_6, _INDEX_LIGHT_COUNT_7, _INDEX_LIGHT_COUNT_8"},
    {"_STATIC_EXCLUSION9", "NONE, SHADING_RAMP, _2_INDEX_LIGHT_MAP"},
};

// Names separated by spaces, tabs or commas.
void SplitOptionText(const char* text, Array<Symbol>& out) {
    const char* cursor = text;
    while (*cursor) {
        while (*cursor == ' ' || *cursor == '\t') ++cursor;
        const char* start = cursor;
        while (*cursor && *cursor != ' ' && *cursor != '\t' && *cursor != ',') ++cursor;
        if (cursor > start) out.PushBack(Symbol(start, cursor));
        if (*cursor == ',') ++cursor;
    }
}

uint8 LowestBit(uint64 mask) {
    if (mask == 0) return 0;
    uint8 shift = 0;
    while (((mask >> shift) & 1u) == 0) ++shift;
    return shift;
}

uint32 BitsForCodes(uint32 n) {
    uint32 width = 0;
    while ((uint64(1) << width) < n) ++width;
    return width;
}

class LayoutBuilder {
public:
    explicit LayoutBuilder(ShaderKeyLayout& layout) : mLayout(layout) {
        for (uint32 i = 0; i < kShaderKeyOptionCount; ++i) mNames[i] = Symbol(kGlobalOptionNames[i]);
    }

    void Build() {
        const Symbol none("NONE");
        for (uint32 g = 0; g < kShaderGlobalGroupCount; ++g) {
            ShaderGlobalGroup& group = mLayout.mGroups[g];
            group.mName = Symbol(kGlobalGroups[g].mName);
            group.mReservesNone = true;
            Array<Symbol> options;
            SplitOptionText(kGlobalGroups[g].mOptions, options);
            for (Symbol option : options)
                if (group.mOptionCount < ShaderGlobalGroup::kMaxOptions) group.mOptions[group.mOptionCount++] = option;
        }
        for (const ShaderGlobalGroup& group : mLayout.mGroups)
            for (uint32 k = 0; k < group.mOptionCount; ++k) {
                const Symbol option = group.mOptions[k];
                if (option != none && IndexOf(option) < 0 && !IsSkipped(option)) mSkip.PushBack(option);
            }

        for (int32 i = int32(kShaderGlobalOptionCount) - 1; i >= 0; --i) {
            if (mAssigned[i]) continue;
            bool listed = false;
            for (const ShaderGlobalGroup& group : mLayout.mGroups) {
                if (!Lists(group, mNames[i])) continue;
                listed = true;
                AllocateField(group, none);
            }
            if (!listed && !mAssigned[i]) {
                Assign(uint32(i), mCursor, mCursor);
                mCursor >>= 1;
            }
        }
        // The program kind, upwards from bit 0, without a none entry.
        Assign(kVertexIndex, 0, 1);
        Assign(kPixelIndex, 1, 1);

        for (uint32 i = 0; i < kShaderKeyOptionCount; ++i) {
            ShaderKeyAssignment& assignment = mLayout.mOptions[i];
            assignment.mOption = mNames[i];
            assignment.mValue = mValues[i];
            assignment.mMask = mMasks[i];
            assignment.mShift = LowestBit(mMasks[i]);
            mLayout.mKeyTable[i] = ShaderKeyEntry{mNames[i], mValues[i], mMasks[i]};
        }
        std::stable_sort(mLayout.mKeyTable, mLayout.mKeyTable + kShaderKeyOptionCount,
                         [](const ShaderKeyEntry& a, const ShaderKeyEntry& b) { return a.mOption < b.mOption; });
        ComputeDigest();
    }

private:
    int32 IndexOf(Symbol option) const {
        for (uint32 i = 0; i < kShaderGlobalOptionCount; ++i)
            if (mNames[i] == option) return int32(i);
        return -1;
    }
    bool IsSkipped(Symbol option) const {
        for (Symbol skipped : mSkip)
            if (skipped == option) return true;
        return false;
    }
    static bool Lists(const ShaderGlobalGroup& group, Symbol option) {
        for (uint32 k = 0; k < group.mOptionCount; ++k)
            if (group.mOptions[k] == option) return true;
        return false;
    }
    void Assign(uint32 index, uint64 value, uint64 mask) {
        mAssigned[index] = true;
        mValues[index] = value;
        mMasks[index] = mask;
    }

    // A field for the group's options that are still free, downwards from
    // the cursor; the none entry takes code 0.
    void AllocateField(const ShaderGlobalGroup& group, Symbol none) {
        Array<int32> candidates;  // -1: the none entry
        if (group.mReservesNone) candidates.PushBack(-1);
        for (uint32 k = 0; k < group.mOptionCount; ++k) {
            const Symbol option = group.mOptions[k];
            if (option == none || IsSkipped(option)) continue;
            const int32 index = IndexOf(option);
            if (index < 0 || mAssigned[index]) continue;
            candidates.PushBack(index);
        }
        const uint32 n = uint32(candidates.Size());
        if (n == 0 || (n == 1 && candidates[0] < 0)) return;
        const uint32 width = BitsForCodes(n);
        if (width > 1) mCursor >>= (width - 1);
        const uint64 mask = ((uint64(1) << width) - 1) * mCursor;
        for (uint32 code = 0; code < n; ++code)
            if (candidates[code] >= 0) Assign(uint32(candidates[code]), uint64(code) * mCursor, mask);
        mCursor >>= 1;
    }

    void ComputeDigest() {
        uint32 order[kShaderKeyOptionCount];
        for (uint32 i = 0; i < kShaderKeyOptionCount; ++i) order[i] = i;
        std::stable_sort(order, order + kShaderKeyOptionCount,
                         [this](uint32 a, uint32 b) { return mValues[a] < mValues[b]; });
        Md5Context context;
        Md5Init(context);
        for (uint32 index : order) {
            uint8 bytes[8];
            for (uint32 k = 0; k < 8; ++k) bytes[k] = uint8(mValues[index] >> (8 * k));
            Md5Update(context, bytes, 8);
            Md5Update(context, mNames[index].c_str(), mNames[index].Length());
        }
        Md5Final(context, mLayout.mDigest);
    }

    ShaderKeyLayout& mLayout;
    Symbol mNames[kShaderKeyOptionCount];
    bool mAssigned[kShaderKeyOptionCount] = {};
    uint64 mValues[kShaderKeyOptionCount] = {};
    uint64 mMasks[kShaderKeyOptionCount] = {};
    Array<Symbol> mSkip;
    uint64 mCursor = uint64(1) << 63;
};

}  // namespace

// ---- layout ------------------------------------------------------------------------

const ShaderKeyAssignment* ShaderKeyLayout::Find(Symbol option) const {
    for (const ShaderKeyAssignment& assignment : mOptions)
        if (assignment.mOption == option) return &assignment;
    return nullptr;
}

uint64 ShaderKeyLayout::GetValue(Symbol option) const {
    const ShaderKeyAssignment* assignment = Find(option);
    return assignment ? assignment->mValue : 0;
}

uint64 ShaderKeyLayout::GetMask(Symbol option) const {
    const ShaderKeyAssignment* assignment = Find(option);
    return assignment ? assignment->mMask : 0;
}

const ShaderKeyLayout& GetShaderKeyLayout() {
    static const ShaderKeyLayout* sLayout = [] {
        auto* layout = new ShaderKeyLayout();
        LayoutBuilder(*layout).Build();
        return layout;
    }();
    return *sLayout;
}

Symbol GetShaderKeyOptionName(uint32 index) {
    return index < kShaderKeyOptionCount ? Symbol(kGlobalOptionNames[index]) : Symbol();
}

// ---- key helpers --------------------------------------------------------------------

uint32 CompactKeyBits(uint64 key, uint64 mask, uint32 bitCount) {
    if (bitCount > 64) bitCount = 64;
    uint32 index = 0;
    for (uint32 step = 0; step < bitCount; ++step) {
        const uint32 bit = 63 - step;
        if (((mask >> bit) & 1u) == 0) continue;
        index = index << 1 | uint32((key >> bit) & 1u);
    }
    return index;
}

const ShaderKeyEntry* ShaderKeyLayout::FindEntry(Symbol option) const {
    return FindShaderKeyEntry(mKeyTable, mKeyTable + kShaderKeyOptionCount, option);
}

const ShaderKeyEntry* FindShaderKeyEntry(const ShaderKeyEntry* first, const ShaderKeyEntry* last, Symbol option) {
    const ShaderKeyEntry* found = std::lower_bound(
        first, last, option, [](const ShaderKeyEntry& entry, Symbol name) { return entry.mOption < name; });
    return found != last && found->mOption == option ? found : nullptr;
}

void SortShaderKeyTable(Array<ShaderKeyEntry>& table) {
    std::stable_sort(table.begin(), table.end(),
                     [](const ShaderKeyEntry& a, const ShaderKeyEntry& b) { return a.mOption < b.mOption; });
}

String MakeShaderPermutationName(Symbol shaderScope, Symbol shaderName, uint64 key) {
    String name;
    name.AppendCStr(shaderScope.c_str());
    const char* text = shaderName.c_str();
    const char* dot = std::strrchr(text, '.');
    name.Append(text, uint32(dot ? dot - text : std::strlen(text)));
    char hex[24];
    std::snprintf(hex, sizeof(hex), "/%X_p.hlsl", uint32(key & 0xFFFFFFFFu));
    name.AppendCStr(hex);
    return name;
}

bool ParseShaderPermutationName(const char* permutationPath, String& shaderPath, uint32& key) {
    const char* slash = std::strrchr(permutationPath, '/');
    if (!slash || slash == permutationPath) return false;
    const char* hex = slash + 1;
    const char* suffix = std::strstr(hex, "_p.hlsl");
    if (!suffix || suffix[7] != 0 || suffix == hex || suffix - hex > 8) return false;
    uint32 value = 0;
    for (const char* c = hex; c < suffix; ++c) {
        uint32 digit;
        if (*c >= '0' && *c <= '9')
            digit = uint32(*c - '0');
        else if (*c >= 'A' && *c <= 'F')
            digit = uint32(*c - 'A' + 10);
        else
            return false;
        value = value << 4 | digit;
    }
    shaderPath.Clear();
    shaderPath.Append(permutationPath, uint32(slash - permutationPath));
    shaderPath.AppendCStr(".hlsl");
    key = value;
    return true;
}

// ---- driver data ------------------------------------------------------------------

void ShaderDriverData::Clear() {
    mLayout = kNone;
    mStages.Clear();
    mLengths.Clear();
    mBytes.Clear();
}

uint32 ShaderDriverData::GetOffset(uint32 index) const {
    uint32 offset = 0;
    for (uint32 i = 0; i < index && i < mLengths.Size(); ++i) offset += mLengths[i];
    return offset;
}

void ShaderDriverData::AddSource(const String& text) {
    mLayout = kSources;
    mLengths.PushBack(text.Length());
    for (uint32 i = 0; i < text.Length(); ++i) mBytes.PushBack(uint8(text.CStr()[i]));
}

namespace {

uint32 ReadLE32(const uint8* bytes) {
    return uint32(bytes[0]) | uint32(bytes[1]) << 8 | uint32(bytes[2]) << 16 | uint32(bytes[3]) << 24;
}

void AppendLE32(Array<uint8>& out, uint32 value) {
    for (uint32 k = 0; k < 4; ++k) out.PushBack(uint8(value >> (8 * k)));
}

}  // namespace

bool ParseShaderDriverData(const uint8* bytes, uint32 size, uint32 entryCount, uint32 dataSize, ShaderDriverData& out,
                           const char*& reason) {
    out.Clear();
    reason = nullptr;
    if (size == 0 && entryCount == 0 && dataSize == 0) return true;
    const uint64 sources = uint64(entryCount) * 4 + dataSize;
    const uint64 programs = uint64(entryCount) * 5 + dataSize;
    ShaderDriverData::Layout layout;
    if (size == sources)
        layout = ShaderDriverData::kSources;
    else if (size == programs)
        layout = ShaderDriverData::kPrograms;
    else {
        reason = "its driver data does not match its entry count and size";
        return false;
    }
    const uint8* cursor = bytes;
    if (layout == ShaderDriverData::kPrograms) {
        out.mStages.Resize(entryCount);
        for (uint32 i = 0; i < entryCount; ++i) {
            if (cursor[i] > 1) {
                out.Clear();
                reason = "its driver data names a stage other than vertex or pixel";
                return false;
            }
            out.mStages[i] = cursor[i];
        }
        cursor += entryCount;
    }
    uint64 sum = 0;
    out.mLengths.Resize(entryCount);
    for (uint32 i = 0; i < entryCount; ++i) {
        out.mLengths[i] = ReadLE32(cursor + 4 * uint64(i));
        sum += out.mLengths[i];
    }
    cursor += 4 * uint64(entryCount);
    if (sum != dataSize) {
        out.Clear();
        reason = "its driver data lengths do not sum to its driver data size";
        return false;
    }
    out.mBytes.Resize(dataSize);
    if (dataSize) std::memcpy(out.mBytes.Data(), cursor, dataSize);
    out.mLayout = layout;
    return true;
}

void WriteShaderDriverData(const ShaderDriverData& data, Array<uint8>& out) {
    if (data.mLayout == ShaderDriverData::kPrograms)
        for (uint8 stage : data.mStages) out.PushBack(stage);
    for (uint32 length : data.mLengths) AppendLE32(out, length);
    for (uint8 byte : data.mBytes) out.PushBack(byte);
}
