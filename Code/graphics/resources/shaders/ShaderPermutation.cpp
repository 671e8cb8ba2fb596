#include "graphics/resources/shaders/ShaderPermutation.h"

#include <cstring>

#include "Base/Log.h"
#include "Base/Platform/FileSystem.h"
#include "resources/ResourceMgr.h"
#include "types/Archive.h"
#include "types/ObjectType.h"
#include "types/Serializers.h"

NS_IMPLEMENT_CLASS(ShaderPermutation, ResourceBase, "/NE/Types/GraphicsRes/")

namespace {

const char* const kPermutationExtensions[] = {"_p.hlsl", nullptr};
constexpr bool kPermutationPlatforms[kShaderPlatformCount] = {true, true, true, true, true, true, true, true};

void LogDamagedPermutation(const ObjectType* type, const char* what) {
    gLogResources.Print(kLogError, "Cached shader permutation data of %s is damaged: %s",
                        type ? type->GetPath().CStr() : "?", what);
}

uint32 ReadLE32(const uint8* bytes) {
    return uint32(bytes[0]) | uint32(bytes[1]) << 8 | uint32(bytes[2]) << 16 | uint32(bytes[3]) << 24;
}

uint64 ReadLE64(const uint8* bytes) { return uint64(ReadLE32(bytes)) | uint64(ReadLE32(bytes + 4)) << 32; }

void AppendLE(Array<uint8>& out, uint64 value, uint32 bytes) {
    for (uint32 k = 0; k < bytes; ++k) out.PushBack(uint8(value >> (8 * k)));
}

}  // namespace

void SelectShaderDescriptors(const Array<uint32>& descriptors, const Array<ShaderKeyCondition>& conditions,
                             uint64 key, Array<uint32>& out) {
    out.Clear();
    const uint32 n = uint32(descriptors.Size());
    const uint32 c = uint32(conditions.Size());
    if (n == 0 || c > n) return;
    for (uint32 i = 0; i < n - c; ++i) out.PushBack(descriptors[i]);
    for (uint32 i = 0; i < c; ++i)
        if (conditions[i].Holds(key)) out.PushBack(descriptors[n - c + i]);
}

ShaderPermutation::ShaderPermutation() = default;
ShaderPermutation::~ShaderPermutation() = default;

// Only the Object properties.
void ShaderPermutation::SerializeProperties(Archive& archive) { Object::SerializeProperties(archive); }

const char* const* ShaderPermutation::GetSourceExtensions() const { return kPermutationExtensions; }
int32 ShaderPermutation::GetLoadPriority() const { return 20; }
const bool* ShaderPermutation::GetPlatformFlags() const { return kPermutationPlatforms; }
bool ShaderPermutation::IsCached() const { return true; }
uint32 ShaderPermutation::GetVersion() const { return kVersion + (IsShaderDebuggingEnabled() ? 100 : 0); }
bool ShaderPermutation::WriteCacheHeaders(const CacheHeaderWriters&) { return false; }
bool ShaderPermutation::CooksAtLoad() const { return true; }
bool ShaderPermutation::UsesSourceFiles() const { return false; }
bool ShaderPermutation::LoadFromSource() { return false; }

bool ShaderPermutation::GatherSourceFiles(Array<ScopedPath>& files) {
    ObjectType* type = GetType();
    if (!type) return false;
    ScopedName name = GetScopedName();
    if (name.mScope.IsEmpty()) name.mScope = type->GetScope();
    String shaderPath;
    uint32 key = 0;
    if (!ParseShaderPermutationName(name.ToString().CStr(), shaderPath, key)) return false;
    const String systemPath = MakeSystemPath(shaderPath);
    if (systemPath.IsEmpty() || !Exists(systemPath)) return false;
    files.PushBack(ScopedPath(shaderPath, name.mScope));
    return true;
}

void ShaderPermutation::ClearLoaded() {
    mKeyValueA = ~uint64(0);
    mKeyValueB = ~uint64(0);
    mVariantMask = ~uint64(0);
    mVariantBits = 0;
    mConstantDescriptors.Clear();
    mConstantConditions.Clear();
    mTextureDescriptors.Clear();
    mTextureConditions.Clear();
    mVariantTable.Clear();
    for (Array<ShaderRecord>& block : mRecordBlocks) block.Clear();
    mShader.Reset();
    mDriverEntryCount = 0;
    std::memset(mDriverDataSize, 0, sizeof(mDriverDataSize));
    std::memset(mPlatformSizes, 0, sizeof(mPlatformSizes));
    mDriverData.Clear();
    std::memset(mPendingCounts, 0, sizeof(mPendingCounts));
    mPendingVariantCount = 0;
    std::memset(mPendingRecordCounts, 0, sizeof(mPendingRecordCounts));
    mPendingBody.Clear();
}

void ShaderPermutation::SerializeKeyFields(Archive& archive) {
    archive.SerializeUInt64(mKeyValueA);
    archive.SerializeUInt64(mKeyValueB);
    archive.SerializeUInt64(mVariantMask);
    archive.SerializeUInt32(mVariantBits);
    archive.SerializeUInt32(mDriverEntryCount);
    SerializeShaderSizeWords(archive, mDriverDataSize, 2);
    SerializeShaderSizeWords(archive, mPlatformSizes, 2 * kShaderPlatformCount);
}

void ShaderPermutation::WriteCookedHeader(Archive& archive) {
    WriteShaderHeaderStart(archive, GetVersion());
    ObjectType* shaderType = mShader.GetType();
    SerializeTypePtr(archive, shaderType, Shader::GetTypeDesc());
    SerializeKeyFields(archive);
    uint32 counts[4] = {uint32(mConstantDescriptors.Size()), uint32(mConstantConditions.Size()),
                        uint32(mTextureDescriptors.Size()), uint32(mTextureConditions.Size())};
    for (uint32& count : counts) archive.SerializeUInt32(count);
    uint32 variantCount = 0;
    uint32 recordCounts[kShaderRecordBlockCount];
    CountShaderBlocks(mVariantTable, mRecordBlocks, variantCount, recordCounts);
    SerializeShaderBlockCounts(archive, variantCount, recordCounts);
}

void ShaderPermutation::WriteCookedBody(Array<uint8>& body) const {
    for (uint32 word : mConstantDescriptors) AppendLE(body, word, 4);
    for (const ShaderKeyCondition& condition : mConstantConditions) {
        AppendLE(body, condition.mValue, 8);
        AppendLE(body, condition.mMask, 8);
    }
    for (uint32 word : mTextureDescriptors) AppendLE(body, word, 4);
    for (const ShaderKeyCondition& condition : mTextureConditions) {
        AppendLE(body, condition.mValue, 8);
        AppendLE(body, condition.mMask, 8);
    }
    WriteShaderBlocks(body, mVariantTable, mRecordBlocks);
    WriteShaderDriverData(mDriverData, body);
}

bool ShaderPermutation::SerializeCacheHeader(Archive& archive) {
    if (!archive.IsLoading()) {
        if (archive.IsSaving()) WriteCookedHeader(archive);
        return archive.mError == kArchiveOk;
    }
    ClearLoaded();
    if (!ResourceBase::SerializeCacheHeader(archive)) return false;
    // The layout digest is the shader's to check.
    uint8 digest[16] = {};
    archive.SerializeBytes(digest, 16);
    ObjectType* shaderType = nullptr;
    SerializeTypePtr(archive, shaderType, Shader::GetTypeDesc());
    if (archive.HasFailed()) return false;
    if (shaderType) mShader.AssignType(Shader::GetTypeDesc(), shaderType);
    SerializeKeyFields(archive);
    for (uint32& count : mPendingCounts) archive.SerializeUInt32(count);
    SerializeShaderBlockCounts(archive, mPendingVariantCount, mPendingRecordCounts);
    if (archive.HasFailed()) return false;
    // Each condition belongs to one descriptor of the list's tail.
    if (mPendingCounts[1] > mPendingCounts[0] || mPendingCounts[3] > mPendingCounts[2]) {
        LogDamagedPermutation(GetType(), "more conditions than descriptors");
        archive.Fail(kArchiveFailed);
        return false;
    }
    return archive.mError == kArchiveOk;
}

bool ShaderPermutation::ReadCacheBody(CacheHandle* body) { return ReadShaderBodyStream(body, mPendingBody); }

bool ShaderPermutation::FinishCacheLoad() {
    const bool read = ReadCookedBody(mPendingBody.Data(), uint32(mPendingBody.Size()));
    mPendingBody.Free();
    if (!read) {
        ClearLoaded();
        return false;
    }
    return ResourceBase::FinishCacheLoad();
}

bool ShaderPermutation::ReadCookedBody(const uint8* bytes, uint32 size) {
    const uint64 descriptorBytes = uint64(mPendingCounts[0]) * 4 + uint64(mPendingCounts[1]) * 16 +
                                   uint64(mPendingCounts[2]) * 4 + uint64(mPendingCounts[3]) * 16;
    const uint64 expected =
        descriptorBytes + ShaderBlockBytes(mPendingVariantCount, mPendingRecordCounts) + mDriverDataSize[1];
    if (expected != size) {
        LogDamagedPermutation(GetType(), "its body does not hold what its header announces");
        return false;
    }
    const uint8* cursor = bytes;
    Array<uint32>* descriptorLists[2] = {&mConstantDescriptors, &mTextureDescriptors};
    Array<ShaderKeyCondition>* conditionLists[2] = {&mConstantConditions, &mTextureConditions};
    for (uint32 list = 0; list < 2; ++list) {
        Array<uint32>& descriptors = *descriptorLists[list];
        descriptors.Resize(mPendingCounts[list * 2]);
        for (uint32& word : descriptors) {
            word = ReadLE32(cursor);
            cursor += 4;
        }
        Array<ShaderKeyCondition>& conditions = *conditionLists[list];
        conditions.Resize(mPendingCounts[list * 2 + 1]);
        for (ShaderKeyCondition& condition : conditions) {
            condition.mValue = ReadLE64(cursor);
            condition.mMask = ReadLE64(cursor + 8);
            cursor += 16;
        }
    }
    cursor = ReadShaderBlocks(cursor, mVariantTable, mPendingVariantCount, mRecordBlocks, mPendingRecordCounts);
    const char* reason = nullptr;
    if (!ParseShaderDriverData(cursor, mDriverDataSize[1], mDriverEntryCount, mDriverDataSize[0], mDriverData,
                               reason)) {
        LogDamagedPermutation(GetType(), reason);
        ClearLoaded();
        return false;
    }
    return true;
}

void ShaderPermutation::ReleaseData() {
    ResourceBase::ReleaseData();
    std::memset(mDriverDataSize, 0, sizeof(mDriverDataSize));
    std::memset(mPlatformSizes, 0, sizeof(mPlatformSizes));
}

void ShaderPermutation::GetRegisterDescriptors(Array<uint32>& constants, Array<uint32>& textures,
                                               uint64 key) const {
    SelectShaderDescriptors(mConstantDescriptors, mConstantConditions, key, constants);
    SelectShaderDescriptors(mTextureDescriptors, mTextureConditions, key, textures);
}

uint32 ShaderPermutation::GetPlatformMemorySize(uint32 kind, uint32 platform) const {
    return GetShaderPlatformWord(mPlatformSizes, kind, platform);
}

int32 ShaderPermutation::GetProgramIndex(uint64 key) const {
    return GetShaderProgramIndex(key, mVariantMask, mVariantBits, mVariantTable, mDriverData.GetEntryCount());
}
