#pragma once
// ShaderPermutation ("/NE/Types/GraphicsRes/ShaderPermutation"): the
// programs of one permutation of a shader that is not permutable, found by a
// name made from the shader and the key (MakeShaderPermutationName:
// "/Shaders/Lit/1A2B_p.hlsl" for Lit.hlsl in /Shaders/ and key 0x1A2B). The
// name keeps the key's low 32 bits; the higher bits pick the program inside
// the permutation: mVariantTable[CompactKeyBits(key, mVariantMask,
// mVariantBits)].
//
// The permutation is cooked from its shader's source (the shader cooker of
// the content tools) and keeps the register descriptors of its constants and
// textures, the last c of a list conditional, descriptor i of that tail on
// condition i.
//
// Cooked body, in order: constant descriptors (uint32), constant conditions
// (uint64 value, uint64 mask), texture descriptors, texture conditions, the
// variant table, the eight record blocks, then the driver data. Main thread
// only.
#include "graphics/resources/shaders/Shader.h"
#include "resources/ResourceRef.h"

class ShaderPermutation : public ResourceBase {
    NS_DECLARE_CLASS(ShaderPermutation, ResourceBase)
public:
    static constexpr uint32 kVersion = kBaseVersion + 300;  // 302; 402 with shader debugging

    ShaderPermutation();
    ~ShaderPermutation() override;

    void SerializeProperties(Archive& archive) override;
    const char* const* GetSourceExtensions() const override;  // {"_p.hlsl"}
    int32 GetLoadPriority() const override;                   // 20
    const bool* GetPlatformFlags() const override;
    bool IsCached() const override;  // true
    uint32 GetVersion() const override;
    // The source of a permutation is its shader's: "/Shaders/Lit/1A2B_p.hlsl"
    // reports "/Shaders/Lit.hlsl" when that file exists.
    bool GatherSourceFiles(Array<ScopedPath>& files) override;
    // No file of its own is looked for (its source is its shader's).
    bool UsesSourceFiles() const override;  // false
    // Cooked data only: nothing is read from the source at load.
    bool LoadFromSource() override;  // false
    bool WriteCacheHeaders(const CacheHeaderWriters& writers) override;  // false
    bool SerializeCacheHeader(Archive& archive) override;
    bool ReadCacheBody(CacheHandle* body) override;
    bool FinishCacheLoad() override;
    void ReleaseData() override;
    bool CooksAtLoad() const override;  // true

    // ---- cooked form ----
    void WriteCookedHeader(Archive& archive);
    void WriteCookedBody(Array<uint8>& body) const;
    bool ReadCookedBody(const uint8* bytes, uint32 size);

    // The constant and texture descriptors active for key.
    void GetRegisterDescriptors(Array<uint32>& constants, Array<uint32>& textures, uint64 key) const;
    uint32 GetPlatformMemorySize(uint32 kind, uint32 platform) const;
    // The driver entry of key's variant, or -1 when it has no program.
    int32 GetProgramIndex(uint64 key) const;
    const ShaderDriverData& GetDriverData() const { return mDriverData; }
    ShaderDriverData& EditDriverData() { return mDriverData; }

    uint64 mKeyValueA = ~uint64(0);
    uint64 mKeyValueB = ~uint64(0);
    uint64 mVariantMask = ~uint64(0);
    uint32 mVariantBits = 0;
    Array<uint32> mConstantDescriptors;
    Array<ShaderKeyCondition> mConstantConditions;
    Array<uint32> mTextureDescriptors;
    Array<ShaderKeyCondition> mTextureConditions;
    Array<uint32> mVariantTable;
    Array<ShaderRecord> mRecordBlocks[kShaderRecordBlockCount];
    TypeRes mShader;
    uint32 mDriverEntryCount = 0;
    uint32 mDriverDataSize[2] = {};
    uint32 mPlatformSizes[2 * kShaderPlatformCount] = {};

private:
    void ClearLoaded();
    // The header's fields from the key words to the platform sizes.
    void SerializeKeyFields(Archive& archive);

    ShaderDriverData mDriverData;
    uint32 mPendingCounts[4] = {};  // constant descriptors, conditions, texture descriptors, conditions
    uint32 mPendingVariantCount = 0;
    uint32 mPendingRecordCounts[kShaderRecordBlockCount] = {};
    Array<uint8> mPendingBody;
};

// The active descriptors of one list: the first n - c unconditionally, then
// descriptor n - c + i when condition i holds for key.
void SelectShaderDescriptors(const Array<uint32>& descriptors, const Array<ShaderKeyCondition>& conditions,
                             uint64 key, Array<uint32>& out);
