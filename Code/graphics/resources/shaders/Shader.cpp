#include "graphics/resources/shaders/Shader.h"

#include <algorithm>
#include <cstring>

#include "Base/Log.h"
#include "graphics/resources/Texture.h"
#include "resources/ResourceMgr.h"
#include "resources/cache/CacheMgr.h"
#include "types/Archive.h"
#include "types/ByteArrayArchive.h"
#include "types/Serializers.h"
#include "types/Setting.h"

NS_IMPLEMENT_CLASS(Shader, ResourceBase, "/NE/Types/GraphicsRes/")

namespace {

BoolSetting gEnableShaderDebugging("Graphics", "EnableShaderDebugging", 0, false);
// Declared for the GL drivers, which check the sources they compile.
BoolSetting gVerifyGlsl("Graphics", "VerifyGLSL", 0, false);

const char* const kShaderExtensions[] = {".hlsl", nullptr};

// Windows, Xbox360, PS3, iOS, Android, Dx9, Dx11, OGL. The Windows entry is
// the one a run without a graphics driver loads (the GL driver asks for OGL).
constexpr bool kShaderPlatforms[kShaderPlatformCount] = {true, true, true, true, true, true, true, true};

// Bytes a record takes at least in the header (a Symbol is at least its
// length word; a type reference at least its two name lengths).
constexpr uint32 kMinSymbolBytes = 4;
constexpr uint32 kMinGroupBytes = 4 + 4 + 1;
constexpr uint32 kMinRequirementBytes = 4 + 4;
constexpr uint32 kMinKeyEntryBytes = 4 + 16;
constexpr uint32 kMinConstantBytes = 16 + 16 + 1 + 12 + 1 + 4 + 8 + 4 + 4;
constexpr uint32 kMinTextureBytes = 16 + 2 + 8 + 8 + 4 + 4 + 4;

void LogDamaged(const ObjectType* type, const char* what) {
    gLogResources.Print(kLogError, "Cached shader data of %s is damaged: %s", type ? type->GetPath().CStr() : "?",
                        what);
}

uint64 HeaderBytesLeft(Archive& archive) {
    uint64 room = archive.GetElementRoom();
    if (const auto* reader = dynamic_cast<const ByteArrayReader*>(&archive))
        room = std::min<uint64>(room, reader->GetRemaining());
    return room;
}

// A counted list: the count, then each element by transfer. A loaded count
// is checked against the bytes left (elementBytes at least each) before the
// list is sized; the walk stops at the first failed read.
template <class T, class Transfer>
void SerializeList(Archive& archive, Array<T>& list, uint32 elementBytes, const ObjectType* type, const char* what,
                   Transfer&& transfer) {
    uint32 count = uint32(list.Size());
    if (archive.IsLoading()) {
        list.Clear();
        if (!ReadShaderHeaderCount(archive, count, elementBytes, type, what)) return;
        list.Resize(count);
    } else {
        archive.SerializeUInt32(count);
    }
    for (T& element : list) {
        if (archive.HasFailed()) return;
        transfer(element);
    }
}

void SerializeSymbolList(Archive& archive, Array<Symbol>& list, const ObjectType* type, const char* what) {
    SerializeList(archive, list, kMinSymbolBytes, type, what, [&](Symbol& symbol) { archive.SerializeSymbol(symbol); });
}

void SerializeConditions(Archive& archive, Array<ShaderKeyCondition>& list, const ObjectType* type, const char* what) {
    SerializeList(archive, list, 16, type, what, [&](ShaderKeyCondition& condition) {
        archive.SerializeUInt64(condition.mValue);
        archive.SerializeUInt64(condition.mMask);
    });
}

void SerializeGroups(Archive& archive, Array<ShaderOptionGroup>& groups, const ObjectType* type) {
    SerializeList(archive, groups, kMinGroupBytes, type, "option groups", [&](ShaderOptionGroup& group) {
        archive.SerializeSymbol(group.mName);
        SerializeSymbolList(archive, group.mOptions, type, "group options");
        archive.SerializeBool(group.mReservesNone);
    });
}

void SerializeByteField(Archive& archive, int32& value) {
    uint8 byte = uint8(value);
    archive.SerializeUInt8(byte);
    if (archive.IsLoading()) value = int32(byte);
}

void SerializeConstants(Archive& archive, Array<ShaderConstant>& list, const ObjectType* type) {
    SerializeList(archive, list, kMinConstantBytes, type, "constants", [&](ShaderConstant& constant) {
        archive.SerializeVector4(constant.mDefault.x, constant.mDefault.y, constant.mDefault.z, constant.mDefault.w);
        archive.SerializeUInt64(constant.mCondValue);
        archive.SerializeUInt64(constant.mCondMask);
        SerializeByteField(archive, constant.mDescA);
        archive.SerializeUInt32(constant.mDescB);
        archive.SerializeUInt32(constant.mWordC);
        archive.SerializeUInt32(constant.mDescC);
        SerializeByteField(archive, constant.mDescD);
        archive.SerializeSymbol(constant.mAuxName);
        archive.SerializeFloat(constant.mAuxValue0);
        archive.SerializeFloat(constant.mAuxValue1);
        archive.SerializeUInt32(constant.mFlags);
        archive.SerializeSymbol(constant.mName);
    });
}

void SerializeTextures(Archive& archive, Array<ShaderTextureBinding>& list, const ObjectType* type) {
    SerializeList(archive, list, kMinTextureBytes, type, "textures", [&](ShaderTextureBinding& texture) {
        archive.SerializeUInt64(texture.mCondValue);
        archive.SerializeUInt64(texture.mCondMask);
        SerializeByteField(archive, texture.mDescD);
        SerializeByteField(archive, texture.mDescA);
        archive.SerializeUInt32(texture.mDescB);
        archive.SerializeUInt32(texture.mDescC);
        ObjectType* textureType = texture.mTexture.GetType();
        SerializeTypePtr(archive, textureType, Texture::GetTypeDesc());
        if (archive.IsLoading() && !archive.HasFailed()) {
            if (textureType)
                texture.mTexture.AssignType(Texture::GetTypeDesc(), textureType);
            else
                texture.mTexture.Reset();
        }
        archive.SerializeSymbol(texture.mAuxName);
        archive.SerializeUInt32(texture.mFlags);
        archive.SerializeSymbol(texture.mName);
    });
}

void SerializeKeyTable(Archive& archive, Array<ShaderKeyEntry>& table, const ObjectType* type) {
    SerializeList(archive, table, kMinKeyEntryBytes, type, "key table", [&](ShaderKeyEntry& entry) {
        archive.SerializeSymbol(entry.mOption);
        archive.SerializeUInt64(entry.mValue);
        archive.SerializeUInt64(entry.mMask);
    });
}

void SerializeRequirements(Archive& archive, Array<ShaderOptionRequirement>& list, const ObjectType* type) {
    SerializeList(archive, list, kMinRequirementBytes, type, "option requirements",
                  [&](ShaderOptionRequirement& requirement) {
                      archive.SerializeSymbol(requirement.mOption);
                      SerializeConditions(archive, requirement.mConditions, type, "requirement conditions");
                  });
}

uint32 ReadLE32(const uint8* bytes) {
    return uint32(bytes[0]) | uint32(bytes[1]) << 8 | uint32(bytes[2]) << 16 | uint32(bytes[3]) << 24;
}

void AppendLE32(Array<uint8>& out, uint32 value) {
    for (uint32 k = 0; k < 4; ++k) out.PushBack(uint8(value >> (8 * k)));
}

bool IsOptionExplained(const ShaderKeyEntry& entry) {
    const char* text = entry.mOption.c_str();
    return text[0] != '_' || std::strcmp(text, "_VERTEX") == 0 || std::strcmp(text, "_PIXEL") == 0;
}

}  // namespace

bool IsShaderDebuggingEnabled() { return gEnableShaderDebugging.Get(); }
void SetShaderDebuggingEnabled(bool on) { gEnableShaderDebugging.Set(on); }

// ---- helpers shared with ShaderPermutation -------------------------------------------

void SerializeShaderSizeWords(Archive& archive, uint32* words, uint32 count) {
    // Value by value: a byte-reversing archive swaps each word, the others
    // transfer the same bytes as a raw block.
    for (uint32 i = 0; i < count; ++i) archive.SerializeUInt32(words[i]);
}

bool ReadShaderHeaderCount(Archive& archive, uint32& count, uint32 elementBytes, const ObjectType* type,
                           const char* what) {
    count = 0;
    archive.SerializeUInt32(count);
    if (archive.HasFailed()) return false;
    if (uint64(count) * elementBytes > HeaderBytesLeft(archive)) {
        LogDamaged(type, what);
        archive.Fail(kArchiveFailed);
        count = 0;
        return false;
    }
    return true;
}

void WriteShaderHeaderStart(Archive& archive, uint32 version) {
    archive.SerializeUInt32(version);
    uint8 digest[16];
    std::memcpy(digest, GetShaderKeyLayout().mDigest, 16);
    archive.SerializeBytes(digest, 16);
}

void SerializeShaderBlockCounts(Archive& archive, uint32& variantCount, uint32* recordCounts) {
    archive.SerializeUInt32(variantCount);
    for (uint32 i = 0; i < kShaderRecordBlockCount; ++i) archive.SerializeUInt32(recordCounts[i]);
}

void CountShaderBlocks(const Array<uint32>& variantTable, const Array<ShaderRecord>* recordBlocks,
                       uint32& variantCount, uint32* recordCounts) {
    variantCount = uint32(variantTable.Size());
    for (uint32 i = 0; i < kShaderRecordBlockCount; ++i) recordCounts[i] = uint32(recordBlocks[i].Size());
}

uint32 GetShaderPlatformWord(const uint32* platformSizes, uint32 kind, uint32 platform) {
    if (platform == kShaderPlatformCount) platform = 0;
    if (kind > 1 || platform >= kShaderPlatformCount) return 0;
    return platformSizes[platform * 2 + kind];
}

int32 GetShaderProgramIndex(uint64 key, uint64 mask, uint32 bitCount, const Array<uint32>& variantTable,
                            uint32 entryCount) {
    const uint32 index = CompactKeyBits(key, mask, bitCount);
    if (index >= variantTable.Size()) return -1;
    return variantTable[index] < entryCount ? int32(variantTable[index]) : -1;
}

bool ReadShaderBodyStream(CacheHandle* body, Array<uint8>& bytes) {
    bytes.Clear();
    if (!body) return true;
    const uint32 size = body->GetSize();
    if (size == 0) return true;
    bytes.Resize(size);
    return body->Read(bytes.Data(), size) != kCacheReadFailed;
}

uint64 ShaderBlockBytes(uint32 variantCount, const uint32* recordCounts) {
    uint64 bytes = uint64(variantCount) * 4;
    for (uint32 i = 0; i < kShaderRecordBlockCount; ++i) bytes += uint64(recordCounts[i]) * sizeof(ShaderRecord);
    return bytes;
}

const uint8* ReadShaderBlocks(const uint8* cursor, Array<uint32>& variantTable, uint32 variantCount,
                              Array<ShaderRecord>* recordBlocks, const uint32* recordCounts) {
    variantTable.Resize(variantCount);
    for (uint32 i = 0; i < variantCount; ++i, cursor += 4) variantTable[i] = ReadLE32(cursor);
    for (uint32 block = 0; block < kShaderRecordBlockCount; ++block) {
        Array<ShaderRecord>& records = recordBlocks[block];
        records.Resize(recordCounts[block]);
        for (ShaderRecord& record : records) {
            std::memcpy(record.mBytes, cursor, sizeof(record.mBytes));
            cursor += sizeof(record.mBytes);
        }
    }
    return cursor;
}

void WriteShaderBlocks(Array<uint8>& body, const Array<uint32>& variantTable, const Array<ShaderRecord>* recordBlocks) {
    for (uint32 word : variantTable) AppendLE32(body, word);
    for (uint32 block = 0; block < kShaderRecordBlockCount; ++block)
        for (const ShaderRecord& record : recordBlocks[block])
            for (uint8 byte : record.mBytes) body.PushBack(byte);
}

// ---- Shader -----------------------------------------------------------------------------

Shader::Shader() = default;
Shader::~Shader() = default;

void Shader::SerializeProperties(Archive& archive) {
    archive.BeginGroup("ResourceBase", 2);
    ResourceBase::SerializeProperties(archive);
    archive.EndGroup();
    NS_PROPERTY(archive, mPermutable,
                "Compile entire permutation tree [used for mutable shaders eg: shadow generation]");
}

const char* const* Shader::GetSourceExtensions() const { return kShaderExtensions; }
int32 Shader::GetLoadPriority() const { return 10; }
const bool* Shader::GetPlatformFlags() const { return kShaderPlatforms; }
bool Shader::IsCached() const { return true; }
uint32 Shader::GetVersion() const { return kVersion + (IsShaderDebuggingEnabled() ? 1 : 0); }
bool Shader::WriteCacheHeaders(const CacheHeaderWriters&) { return false; }
bool Shader::CooksAtLoad() const { return true; }
bool Shader::LoadFromSource() { return false; }

void Shader::ClearLoaded() {
    mOptionListA.Clear();
    mOptionListB.Clear();
    mDisabledOptions.Clear();
    mOptionGroupsA.Clear();
    mOptionGroupsB.Clear();
    mKeyPatterns.Clear();
    mOptionRequirements.Clear();
    mText.Clear();
    mKeyTable.Clear();
    mDriverConstants.Clear();
    mDriverTextures.Clear();
    mMaterialConstants.Clear();
    mMaterialTextures.Clear();
    mOwnKeyBits = 0;
    mVariantMask = ~uint64(0);
    mVariantBits = 0;
    mDriverEntryCount = 0;
    std::memset(mDriverDataSize, 0, sizeof(mDriverDataSize));
    std::memset(mPlatformSizes, 0, sizeof(mPlatformSizes));
    mVariantTable.Clear();
    for (Array<ShaderRecord>& block : mRecordBlocks) block.Clear();
    mDriverData.Clear();
    mPendingTextLength = 0;
    mPendingVariantCount = 0;
    std::memset(mPendingRecordCounts, 0, sizeof(mPendingRecordCounts));
    mPendingBody.Clear();
}

void Shader::WriteCookedHeader(Archive& archive) {
    WriteShaderHeaderStart(archive, GetVersion());
    archive.SerializeBool(mPermutable);
    const ObjectType* type = GetType();
    SerializeSymbolList(archive, mOptionListA, type, "options");
    SerializeSymbolList(archive, mOptionListB, type, "options");
    SerializeSymbolList(archive, mDisabledOptions, type, "disabled options");
    SerializeGroups(archive, mOptionGroupsA, type);
    SerializeGroups(archive, mOptionGroupsB, type);
    SerializeConditions(archive, mKeyPatterns, type, "key patterns");
    SerializeRequirements(archive, mOptionRequirements, type);
    uint32 textLength = mText.Length();
    archive.SerializeUInt32(textLength);
    SerializeKeyTable(archive, mKeyTable, type);
    SerializeConstants(archive, mDriverConstants, type);
    SerializeTextures(archive, mDriverTextures, type);
    SerializeConstants(archive, mMaterialConstants, type);
    SerializeTextures(archive, mMaterialTextures, type);
    archive.SerializeUInt8(mOwnKeyBits);
    archive.SerializeUInt64(mVariantMask);
    archive.SerializeUInt32(mVariantBits);
    archive.SerializeUInt32(mDriverEntryCount);
    SerializeShaderSizeWords(archive, mDriverDataSize, 2);
    SerializeShaderSizeWords(archive, mPlatformSizes, 2 * kShaderPlatformCount);
    uint32 variantCount = 0;
    uint32 recordCounts[kShaderRecordBlockCount];
    CountShaderBlocks(mVariantTable, mRecordBlocks, variantCount, recordCounts);
    SerializeShaderBlockCounts(archive, variantCount, recordCounts);
}

void Shader::WriteCookedBody(Array<uint8>& body) const {
    WriteShaderBlocks(body, mVariantTable, mRecordBlocks);
    for (uint32 i = 0; i < mText.Length(); ++i) body.PushBack(uint8(mText.CStr()[i]));
    WriteShaderDriverData(mDriverData, body);
}

bool Shader::SerializeCacheHeader(Archive& archive) {
    if (!archive.IsLoading()) {
        if (archive.IsSaving()) WriteCookedHeader(archive);
        return archive.mError == kArchiveOk;
    }
    ClearLoaded();
    if (!ResourceBase::SerializeCacheHeader(archive)) return false;
    const ObjectType* type = GetType();
    uint8 digest[16] = {};
    archive.SerializeBytes(digest, 16);
    if (archive.HasFailed()) return false;
    if (std::memcmp(digest, GetShaderKeyLayout().mDigest, 16) != 0) {
        archive.Fail(kArchiveOutdated);
        return false;
    }
    bool permutable = mPermutable;
    archive.SerializeBool(permutable);
    if (archive.HasFailed()) return false;
    if (permutable != mPermutable) {
        archive.Fail(kArchiveOutdated);
        return false;
    }
    SerializeSymbolList(archive, mOptionListA, type, "options");
    SerializeSymbolList(archive, mOptionListB, type, "options");
    SerializeSymbolList(archive, mDisabledOptions, type, "disabled options");
    SerializeGroups(archive, mOptionGroupsA, type);
    SerializeGroups(archive, mOptionGroupsB, type);
    SerializeConditions(archive, mKeyPatterns, type, "key patterns");
    SerializeRequirements(archive, mOptionRequirements, type);
    if (archive.HasFailed()) return false;
    std::stable_sort(mOptionRequirements.begin(), mOptionRequirements.end(),
                     [](const ShaderOptionRequirement& a, const ShaderOptionRequirement& b) {
                         return a.mOption < b.mOption;
                     });
    archive.SerializeUInt32(mPendingTextLength);
    SerializeKeyTable(archive, mKeyTable, type);
    if (archive.HasFailed()) return false;
    SortShaderKeyTable(mKeyTable);
    SerializeConstants(archive, mDriverConstants, type);
    SerializeTextures(archive, mDriverTextures, type);
    SerializeConstants(archive, mMaterialConstants, type);
    SerializeTextures(archive, mMaterialTextures, type);
    archive.SerializeUInt8(mOwnKeyBits);
    if (archive.HasFailed()) return false;
    if (mOwnKeyBits > kShaderOwnKeyBitsMax) {
        LogDamaged(type, "it claims more own key bits than the key layout leaves");
        archive.Fail(kArchiveFailed);
        return false;
    }
    archive.SerializeUInt64(mVariantMask);
    archive.SerializeUInt32(mVariantBits);
    archive.SerializeUInt32(mDriverEntryCount);
    SerializeShaderSizeWords(archive, mDriverDataSize, 2);
    SerializeShaderSizeWords(archive, mPlatformSizes, 2 * kShaderPlatformCount);
    if (archive.HasFailed()) return false;
    if (mPermutable && mDriverDataSize[0] == 0) {
        // The programs of a permutable shader are its driver data.
        LogDamaged(type, "a permutable shader without driver data");
        return false;
    }
    SerializeShaderBlockCounts(archive, mPendingVariantCount, mPendingRecordCounts);
    return archive.mError == kArchiveOk;
}

bool Shader::ReadCacheBody(CacheHandle* body) {
    // An asynchronous read delivers later; the bytes are checked on finish.
    return ReadShaderBodyStream(body, mPendingBody);
}

bool Shader::FinishCacheLoad() {
    const bool read = ReadCookedBody(mPendingBody.Data(), uint32(mPendingBody.Size()));
    mPendingBody.Free();
    if (!read) {
        ClearLoaded();
        return false;
    }
    return ResourceBase::FinishCacheLoad();
}

bool Shader::ReadCookedBody(const uint8* bytes, uint32 size) {
    const ObjectType* type = GetType();
    // Every count is checked against the bytes there before anything is sized.
    const uint64 blocks = ShaderBlockBytes(mPendingVariantCount, mPendingRecordCounts);
    const uint64 expected = blocks + mPendingTextLength + mDriverDataSize[1];
    if (expected != size) {
        LogDamaged(type, "its body does not hold what its header announces");
        return false;
    }
    const uint8* cursor = ReadShaderBlocks(bytes, mVariantTable, mPendingVariantCount, mRecordBlocks,
                                           mPendingRecordCounts);
    mText.Assign(reinterpret_cast<const char*>(cursor), mPendingTextLength);
    cursor += mPendingTextLength;
    const char* reason = nullptr;
    if (!ParseShaderDriverData(cursor, mDriverDataSize[1], mDriverEntryCount, mDriverDataSize[0], mDriverData,
                               reason)) {
        LogDamaged(type, reason);
        ClearLoaded();
        return false;
    }
    if (mPermutable && mDriverData.GetEntryCount() == 0) {
        LogDamaged(type, "a permutable shader without driver data");
        ClearLoaded();
        return false;
    }
    return true;
}

void Shader::ReleaseData() {
    ResourceBase::ReleaseData();
    // The key table, the requirements, the key patterns, the variant mask
    // and table, the text and the record blocks stay for the key queries.
    mOptionListA.Clear();
    mOptionListB.Clear();
    mDisabledOptions.Clear();
    mOptionGroupsA.Clear();
    mOptionGroupsB.Clear();
    mDriverConstants.Clear();
    mDriverTextures.Clear();
    mMaterialConstants.Clear();
    mMaterialTextures.Clear();
    std::memset(mDriverDataSize, 0, sizeof(mDriverDataSize));
    std::memset(mPlatformSizes, 0, sizeof(mPlatformSizes));
}

// ---- key queries ----------------------------------------------------------------------

uint64 Shader::ComputeKey(const Array<Symbol>& options) const {
    uint64 key = 0;
    for (Symbol option : options)
        if (const ShaderKeyEntry* entry = FindShaderKeyEntry(mKeyTable, option)) key |= entry->mValue;
    return key;
}

bool Shader::GetOptionNames(Array<Symbol>& names, uint64 key, bool useGlobalTable) const {
    names.Clear();
    uint64 explained = 0;
    for (const ShaderKeyEntry& entry : mKeyTable) {
        if (!IsOptionExplained(entry) || (key & entry.mMask) != entry.mValue) continue;
        names.PushBack(entry.mOption);
        explained |= entry.mValue;
    }
    if (explained == key) return true;
    if (!useGlobalTable) return false;
    const Symbol vertex("_VERTEX");
    const Symbol pixel("_PIXEL");
    for (const ShaderKeyEntry& entry : GetShaderKeyLayout().mKeyTable) {
        if (entry.mOption == vertex || entry.mOption == pixel || (key & entry.mMask) != entry.mValue) continue;
        names.PushBack(entry.mOption);
        explained |= entry.mValue;
    }
    return explained == key;
}

bool Shader::HasOption(Symbol option) const {
    if (!FindShaderKeyEntry(mKeyTable, option)) return false;
    for (Symbol disabled : mDisabledOptions)
        if (disabled == option) return false;
    return true;
}

uint64 Shader::ResolveKey(int32 /*pass*/, const ShaderKeyCondition& request, Array<Symbol>& options) const {
    const uint64 key = request.mValue;
    const uint64 mask = request.mMask;
    bool removed = false;
    for (uint32 i = 0; i < options.Size();) {
        const Symbol option = options[i];
        const ShaderOptionRequirement* found = nullptr;
        auto it = std::lower_bound(mOptionRequirements.begin(), mOptionRequirements.end(), option,
                                   [](const ShaderOptionRequirement& r, Symbol name) { return r.mOption < name; });
        if (it != mOptionRequirements.end() && it->mOption == option) found = it;
        bool keep = !found || found->mConditions.IsEmpty();
        if (!keep) {
            for (const ShaderKeyCondition& condition : found->mConditions) {
                if ((mask & condition.mMask & condition.mValue) == (mask & condition.mMask & key)) {
                    keep = true;
                    break;
                }
            }
        }
        if (keep) {
            ++i;
            continue;
        }
        options.Erase(options.begin() + i);
        removed = true;
        i = 0;  // a removal can change what the others depend on: walk again
    }
    return removed ? ComputeKey(options) : key;
}

void Shader::GetRegisterDescriptors(Array<uint32>& constants, Array<uint32>& textures, uint64 key) const {
    constants.Clear();
    textures.Clear();
    for (const ShaderConstant& constant : mDriverConstants)
        if (constant.IsActive(key))
            constants.PushBack(PackShaderDescriptor(constant.mDescA, constant.mDescB, constant.mDescC, constant.mDescD));
    for (const ShaderTextureBinding& texture : mDriverTextures)
        if (texture.IsActive(key))
            textures.PushBack(PackShaderDescriptor(texture.mDescA, texture.mDescB, texture.mDescC, texture.mDescD));
}

void Shader::GetActiveParameters(Array<const ShaderConstant*>& constants, Array<const ShaderTextureBinding*>& textures,
                                 uint64 key) const {
    constants.Clear();
    textures.Clear();
    for (const Array<ShaderConstant>* list : {&mMaterialConstants, &mDriverConstants})
        for (const ShaderConstant& constant : *list)
            if (constant.IsActive(key)) constants.PushBack(&constant);
    for (const Array<ShaderTextureBinding>* list : {&mMaterialTextures, &mDriverTextures})
        for (const ShaderTextureBinding& texture : *list)
            if (texture.IsActive(key)) textures.PushBack(&texture);
}

void Shader::GetMaterialParameters(Array<const ShaderConstant*>& constants,
                                   Array<const ShaderTextureBinding*>& textures,
                                   const ShaderKeyCondition& request) const {
    constants.Clear();
    textures.Clear();
    const uint64 key = request.mValue;
    const uint64 mask = request.mMask;
    for (const ShaderConstant& constant : mMaterialConstants)
        if ((mask & constant.mCondMask & constant.mCondValue) == (mask & constant.mCondMask & key))
            constants.PushBack(&constant);
    for (const ShaderTextureBinding& texture : mMaterialTextures)
        if ((mask & texture.mCondMask & texture.mCondValue) == (mask & texture.mCondMask & key))
            textures.PushBack(&texture);
}

uint32 Shader::GetPlatformMemorySize(uint32 kind, uint32 platform) const {
    return GetShaderPlatformWord(mPlatformSizes, kind, platform);
}

int32 Shader::GetProgramIndex(uint64 key) const {
    return GetShaderProgramIndex(key, mVariantMask, mVariantBits, mVariantTable, mDriverData.GetEntryCount());
}
