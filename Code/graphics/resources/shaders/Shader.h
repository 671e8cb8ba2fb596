#pragma once
// Shader ("/NE/Types/GraphicsRes/Shader"): the cooked schema of one shader
// program family. It holds the options the family understands and how each
// maps to permutation-key bits (graphics/resources/shaders/ShaderKeys.h), the
// constants and textures its programs declare with the key conditions under
// which each is present, the conditions under which each option may be
// used, and the driver data of its programs.
//
// A shader whose mPermutable property is false carries no program: its
// permutations are ShaderPermutation resources, one per key, named after the
// shader and the key. A permutable shader carries the programs of its whole
// permutation tree; the driver picks the program for a key as
// mVariantTable[CompactKeyBits(key, mVariantMask, mVariantBits)].
//
// Shaders are cooked from their ".hlsl" source by the content tools' shader
// cooker (the class cannot write its own entry); the class reads the cooked
// header and body, and writes them for the cooker (WriteCookedHeader,
// WriteCookedBody) so that both sides share one field order.
//
// Cooked body, in order: the variant table (uint32 each), the eight record
// blocks (6 bytes a record), the text characters, then the driver data
// (ShaderDriverData). Main thread only.
#include "Base/Array.h"
#include "Base/String.h"
#include "Base/Symbol.h"
#include "graphics/resources/shaders/ShaderKeys.h"
#include "types/ResourceBase.h"

class Archive;

// A 6-byte record of the record blocks (read for the drivers).
struct ShaderRecord {
    uint8 mBytes[6] = {};
};

constexpr uint32 kShaderRecordBlockCount = 8;
constexpr uint32 kShaderPlatformCount = 8;

// The setting ("Graphics", "EnableShaderDebugging"): cooked shader data made
// with the other value is out of date.
bool IsShaderDebuggingEnabled();
void SetShaderDebuggingEnabled(bool on);

class Shader : public ResourceBase {
    NS_DECLARE_CLASS(Shader, ResourceBase)
public:
    static constexpr uint32 kVersion = kBaseVersion + 290;  // 292; 293 with shader debugging

    Shader();
    ~Shader() override;

    void SerializeProperties(Archive& archive) override;
    const char* const* GetSourceExtensions() const override;  // {".hlsl"}
    int32 GetLoadPriority() const override;                   // 10
    const bool* GetPlatformFlags() const override;
    bool IsCached() const override;  // true
    uint32 GetVersion() const override;
    // Nothing is written: the content tools' shader cooker makes the entry.
    bool WriteCacheHeaders(const CacheHeaderWriters& writers) override;  // false
    // Cooked data only: nothing is read from the source at load.
    bool LoadFromSource() override;  // false
    bool SerializeCacheHeader(Archive& archive) override;
    bool ReadCacheBody(CacheHandle* body) override;
    bool FinishCacheLoad() override;
    void ReleaseData() override;
    bool CooksAtLoad() const override;  // true

    // ---- cooked form (the shader cooker, tests) ----
    // Writes the header as SerializeCacheHeader reads it (version first).
    void WriteCookedHeader(Archive& archive);
    // Appends the body: variant table, record blocks, text, driver data.
    void WriteCookedBody(Array<uint8>& body) const;
    // Reads a body that the header announced (FinishCacheLoad's check);
    // false, logged, when its size or driver data do not match.
    bool ReadCookedBody(const uint8* bytes, uint32 size);

    // ---- key and parameter queries ----
    // The OR of the values of the options the key table knows.
    uint64 ComputeKey(const Array<Symbol>& options) const;
    // The names of the key table's options set in key (those not starting
    // with "_", and "_VERTEX", "_PIXEL"); true when they explain every bit of
    // key. With useGlobalTable the global options help explain it.
    bool GetOptionNames(Array<Symbol>& names, uint64 key, bool useGlobalTable) const;
    bool HasOption(Symbol option) const;
    // Removes from options those whose requirements fail on the request's
    // masked bits and answers the key of what remains (the request's key
    // when nothing was removed). Pass 8 is the material pass.
    uint64 ResolveKey(int32 pass, const ShaderKeyCondition& request, Array<Symbol>& options) const;
    void GetRegisterDescriptors(Array<uint32>& constants, Array<uint32>& textures, uint64 key) const;
    void GetActiveParameters(Array<const ShaderConstant*>& constants, Array<const ShaderTextureBinding*>& textures,
                             uint64 key) const;
    void GetMaterialParameters(Array<const ShaderConstant*>& constants, Array<const ShaderTextureBinding*>& textures,
                               const ShaderKeyCondition& request) const;
    // Word kind (0 or 1) of platform's size pair; platform 8 means 0.
    uint32 GetPlatformMemorySize(uint32 kind, uint32 platform) const;
    // The entry that program index names for key (a permutable shader), or
    // -1 when the key's variant has no program.
    int32 GetProgramIndex(uint64 key) const;
    const ShaderDriverData& GetDriverData() const { return mDriverData; }
    ShaderDriverData& EditDriverData() { return mDriverData; }

    bool mPermutable = false;
    Array<Symbol> mOptionListA;
    Array<Symbol> mOptionListB;
    Array<Symbol> mDisabledOptions;
    Array<ShaderOptionGroup> mOptionGroupsA;
    Array<ShaderOptionGroup> mOptionGroupsB;
    Array<ShaderKeyCondition> mKeyPatterns;
    Array<ShaderOptionRequirement> mOptionRequirements;  // sorted by option
    String mText;
    Array<ShaderKeyEntry> mKeyTable;  // sorted by option
    Array<ShaderConstant> mDriverConstants;
    Array<ShaderTextureBinding> mDriverTextures;
    Array<ShaderConstant> mMaterialConstants;
    Array<ShaderTextureBinding> mMaterialTextures;
    uint8 mOwnKeyBits = 0;
    uint64 mVariantMask = ~uint64(0);
    uint32 mVariantBits = 0;
    uint32 mDriverEntryCount = 0;
    uint32 mDriverDataSize[2] = {};  // {text or program bytes, all driver bytes}
    uint32 mPlatformSizes[2 * kShaderPlatformCount] = {};
    Array<uint32> mVariantTable;
    Array<ShaderRecord> mRecordBlocks[kShaderRecordBlockCount];

private:
    void ClearLoaded();

    ShaderDriverData mDriverData;
    // Announced by the header, filled from the body.
    uint32 mPendingTextLength = 0;
    uint32 mPendingVariantCount = 0;
    uint32 mPendingRecordCounts[kShaderRecordBlockCount] = {};
    Array<uint8> mPendingBody;
};

// ---- helpers shared with ShaderPermutation ----

// Reads the two-word driver size and the sixteen platform words (value by
// value in a byte-reversing archive, the same bytes otherwise).
void SerializeShaderSizeWords(Archive& archive, uint32* words, uint32 count);
// Reads a count that the bytes left in the header must be able to hold at
// elementBytes each; a larger one fails the archive (error 3) and is logged.
bool ReadShaderHeaderCount(Archive& archive, uint32& count, uint32 elementBytes, const ObjectType* type,
                           const char* what);
// The start of a cooked header: the version, then the key layout's digest.
void WriteShaderHeaderStart(Archive& archive, uint32 version);
// The variant table length and the eight record counts that end a header.
void SerializeShaderBlockCounts(Archive& archive, uint32& variantCount, uint32* recordCounts);
void CountShaderBlocks(const Array<uint32>& variantTable, const Array<ShaderRecord>* recordBlocks,
                       uint32& variantCount, uint32* recordCounts);
// Word kind (0 or 1) of a platform's size pair (platform 8 is 0); 0 outside.
uint32 GetShaderPlatformWord(const uint32* platformSizes, uint32 kind, uint32 platform);
// The driver entry of key's variant: mVariantTable[CompactKeyBits(key, mask,
// bitCount)], or -1 past the table or the entries.
int32 GetShaderProgramIndex(uint64 key, uint64 mask, uint32 bitCount, const Array<uint32>& variantTable,
                            uint32 entryCount);
// Reads the whole body stream (null: none) into bytes.
bool ReadShaderBodyStream(CacheHandle* body, Array<uint8>& bytes);
// The body bytes that the header's counts announce before the driver data.
uint64 ShaderBlockBytes(uint32 variantCount, const uint32* recordCounts);
// Copies the variant table and record blocks out of a body.
const uint8* ReadShaderBlocks(const uint8* cursor, Array<uint32>& variantTable, uint32 variantCount,
                              Array<ShaderRecord>* recordBlocks, const uint32* recordCounts);
void WriteShaderBlocks(Array<uint8>& body, const Array<uint32>& variantTable, const Array<ShaderRecord>* recordBlocks);
