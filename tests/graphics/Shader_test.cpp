#include "graphics/resources/shaders/Shader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Base/ByteBuffer.h"
#include "Base/Memory.h"
#include "graphics/resources/shaders/ShaderPermutation.h"
#include "types/ByteArrayArchive.h"
#include "types/ObjectType.h"

namespace {

template <class T>
SmartPtr<Object> ShtMake() {
    SmartPtr<Object> object;
    T::GetTypeDesc()->Create(object, &gHeapBase);
    return object;
}

// Turns shader debugging on or off for a scope.
class ShtDebugging {
public:
    explicit ShtDebugging(bool on) : mBefore(IsShaderDebuggingEnabled()) { SetShaderDebuggingEnabled(on); }
    ~ShtDebugging() { SetShaderDebuggingEnabled(mBefore); }

private:
    bool mBefore;
};

const uint64 kShtRim = 1u << 1;
const uint64 kShtPower = 1u << 2;
const uint64 kShtFog = 1u << 3;

// A permutable shader with three own options, a material constant and
// texture, a driver constant, and two GLSL sources (vertex, pixel).
void ShtFill(Shader& shader) {
    shader.mPermutable = true;
    for (const char* name : {"RIM", "POWER", "FOG"}) shader.mOptionListA.PushBack(Symbol(name));
    shader.mKeyTable.PushBack(ShaderKeyEntry{Symbol("RIM"), kShtRim, kShtRim});
    shader.mKeyTable.PushBack(ShaderKeyEntry{Symbol("POWER"), kShtPower, kShtPower});
    shader.mKeyTable.PushBack(ShaderKeyEntry{Symbol("FOG"), kShtFog, kShtFog});
    shader.mKeyTable.PushBack(ShaderKeyEntry{Symbol("_VERTEX"), 0, 1});
    shader.mKeyTable.PushBack(ShaderKeyEntry{Symbol("_PIXEL"), 1, 1});
    SortShaderKeyTable(shader.mKeyTable);
    // POWER only with RIM.
    ShaderOptionRequirement& requirement = shader.mOptionRequirements.EmplaceBack();
    requirement.mOption = Symbol("POWER");
    requirement.mConditions.PushBack(ShaderKeyCondition{kShtRim, kShtRim});
    ShaderConstant& rim = shader.mMaterialConstants.EmplaceBack();
    rim.mName = Symbol("rim");
    rim.mDefault = Vector(1, 2, 3, 4);
    rim.mCondValue = 1 | kShtRim;
    rim.mCondMask = 1 | kShtRim;
    rim.mDescB = 4;
    rim.mWordC = 4;
    rim.mFlags = 1;
    ShaderConstant& world = shader.mDriverConstants.EmplaceBack();
    world.mName = Symbol("worldViewProj");
    world.mDescA = 7;
    world.mDescB = 0;
    world.mDescC = 2;
    world.mCondMask = 1;  // vertex only
    world.mFlags = 1;
    ShaderTextureBinding& diffuse = shader.mMaterialTextures.EmplaceBack();
    diffuse.mName = Symbol("diffuse");
    diffuse.mDescB = 0;
    diffuse.mDescD = 2;
    diffuse.mFlags = 1;
    shader.mOwnKeyBits = 4;
    shader.mVariantMask = 1;
    shader.mVariantBits = 64;
    shader.mVariantTable.PushBack(0);
    shader.mVariantTable.PushBack(1);
    shader.EditDriverData().AddSource(String("void main() { gl_Position = vec4(0.0); }\n"));
    shader.EditDriverData().AddSource(String("void main() { gl_FragColor = vec4(1.0); }\n"));
    shader.mDriverEntryCount = shader.GetDriverData().GetEntryCount();
    shader.mDriverDataSize[0] = uint32(shader.GetDriverData().mBytes.Size());
    shader.mDriverDataSize[1] = shader.mDriverDataSize[0] + 4 * shader.mDriverEntryCount;
    shader.mPlatformSizes[0] = 100;
    shader.mPlatformSizes[1] = shader.mDriverDataSize[1];
}

struct ShtCooked {
    ByteBuffer header;
    Array<uint8> body;
};

ShtCooked ShtCook(Shader& shader) {
    ShtCooked cooked;
    ByteArrayWriter writer;
    writer.Begin(cooked.header);
    shader.WriteCookedHeader(writer);
    writer.End();
    shader.WriteCookedBody(cooked.body);
    return cooked;
}

// Reads a cooked entry into a new shader; the archive's error comes back.
bool ShtRead(Shader& shader, const ShtCooked& cooked, int32* error = nullptr) {
    ByteArrayReader reader;
    reader.SetBuffer(cooked.header);
    const bool header = shader.SerializeCacheHeader(reader);
    if (error) *error = reader.GetError();
    return header && shader.ReadCookedBody(cooked.body.Data(), uint32(cooked.body.Size()));
}

void ShtPutWord(ByteBuffer& bytes, size_t offset, uint32 value) {
    for (uint32 k = 0; k < 4; ++k) bytes[offset + k] = uint8(value >> (8 * k));
}

class ShaderCachedForm : public ::testing::Test {
protected:
    void SetUp() override {
        mSourceObject = ShtMake<Shader>();
        mSource = static_cast<Shader*>(mSourceObject.Get());
        ShtFill(*mSource);
    }
    Shader* Fresh(bool permutable = true) {
        mLoadedObject = ShtMake<Shader>();
        auto* shader = static_cast<Shader*>(mLoadedObject.Get());
        shader->mPermutable = permutable;
        return shader;
    }
    // Offset of the word that follows the variant-bits field (the driver
    // entry count), from the header's end.
    static size_t TailOffset(const ShtCooked& cooked, uint32 fromEnd) { return cooked.header.Size() - fromEnd; }

    SmartPtr<Object> mSourceObject;
    SmartPtr<Object> mLoadedObject;
    Shader* mSource = nullptr;
};

TEST_F(ShaderCachedForm, RoundTripKeepsEveryField) {
    const ShtCooked cooked = ShtCook(*mSource);
    Shader* loaded = Fresh();
    ASSERT_TRUE(ShtRead(*loaded, cooked));
    EXPECT_EQ(loaded->mOptionListA.Size(), 3u);
    EXPECT_EQ(loaded->mKeyTable.Size(), 5u);
    ASSERT_EQ(loaded->mMaterialConstants.Size(), 1u);
    EXPECT_EQ(loaded->mMaterialConstants[0].mDefault.z, 3.0f);
    EXPECT_EQ(loaded->mMaterialConstants[0].mName, Symbol("rim"));
    EXPECT_EQ(loaded->mOwnKeyBits, 4u);
    EXPECT_EQ(loaded->mVariantBits, 64u);
    EXPECT_EQ(loaded->mVariantTable.Size(), 2u);
    ASSERT_EQ(loaded->GetDriverData().GetEntryCount(), 2u);
    // The lengths of a permutable shader's sources sum to its driver data size.
    EXPECT_EQ(loaded->GetDriverData().mLengths[0] + loaded->GetDriverData().mLengths[1], loaded->mDriverDataSize[0]);
    // Vertex and pixel keys reach different sources; platform 8 is platform 0.
    EXPECT_EQ(loaded->GetProgramIndex(0), 0);
    EXPECT_EQ(loaded->GetProgramIndex(1), 1);
    EXPECT_EQ(loaded->GetPlatformMemorySize(1, 8), loaded->GetPlatformMemorySize(1, 0));
    EXPECT_EQ(loaded->GetPlatformMemorySize(0, 0), 100u);
}

TEST_F(ShaderCachedForm, VersionFollowsShaderDebugging) {
    ShtCooked plain;
    {
        ShtDebugging off(false);
        EXPECT_EQ(mSource->GetVersion(), 292u);
        EXPECT_EQ(ShaderPermutation().GetVersion(), 302u);
        plain = ShtCook(*mSource);
    }
    ShtCooked debug;
    {
        ShtDebugging on(true);
        EXPECT_EQ(mSource->GetVersion(), 293u);
        EXPECT_EQ(ShaderPermutation().GetVersion(), 402u);
        debug = ShtCook(*mSource);
        int32 error = 0;
        EXPECT_FALSE(ShtRead(*Fresh(), plain, &error));
        EXPECT_EQ(error, kArchiveOutdated);
        EXPECT_TRUE(ShtRead(*Fresh(), debug));
    }
    ShtDebugging off(false);
    int32 error = 0;
    EXPECT_FALSE(ShtRead(*Fresh(), debug, &error));
    EXPECT_EQ(error, kArchiveOutdated);
}

TEST_F(ShaderCachedForm, PermutableByteMustMatchTheProperty) {
    const ShtCooked cooked = ShtCook(*mSource);
    int32 error = 0;
    EXPECT_FALSE(ShtRead(*Fresh(false), cooked, &error));
    EXPECT_EQ(error, kArchiveOutdated);
}

TEST_F(ShaderCachedForm, ChangedDigestIsOutOfDate) {
    ShtCooked cooked = ShtCook(*mSource);
    cooked.header[4] ^= 0xFF;  // first digest byte, after the version
    int32 error = 0;
    EXPECT_FALSE(ShtRead(*Fresh(), cooked, &error));
    EXPECT_EQ(error, kArchiveOutdated);
}

TEST_F(ShaderCachedForm, DamagedHeadersAndBodiesAreRefused) {
    // The tail of the header: own key bits (1), variant mask (8), variant bits
    // (4), entry count (4), driver sizes (8), platform sizes (64), variant
    // table length (4), eight record counts (32).
    const size_t recordCounts = 32;
    const size_t variantCount = recordCounts + 4;
    const size_t platformSizes = variantCount + 64;
    const size_t driverSizes = platformSizes + 8;
    const size_t ownBits = driverSizes + 4 + 4 + 8 + 1;
    struct Case {
        const char* what;
        size_t fromEnd;
        uint32 value;
        bool byte;
        bool headerFails;
    };
    const Case cases[] = {
        {"own key bits above 23", ownBits, 24, true, true},
        {"own key bits 23 still fit", ownBits, 23, true, false},
        {"permutable without driver data", driverSizes, 0, false, true},
        {"driver data size the lengths do not sum to", driverSizes, 80, false, false},
        {"a variant table the body cannot hold", variantCount, 0x40000000, false, false},
        {"a record block the body cannot hold", recordCounts, 0x7FFFFFFF, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ShtCooked cooked = ShtCook(*mSource);
        const size_t offset = TailOffset(cooked, uint32(c.fromEnd));
        if (c.byte)
            cooked.header[offset] = uint8(c.value);
        else
            ShtPutWord(cooked.header, offset, c.value);
        Shader* loaded = Fresh();
        ByteArrayReader reader;
        reader.SetBuffer(cooked.header);
        const bool header = loaded->SerializeCacheHeader(reader);
        EXPECT_EQ(header, !c.headerFails);
        if (!header) continue;
        const bool body = loaded->ReadCookedBody(cooked.body.Data(), uint32(cooked.body.Size()));
        EXPECT_EQ(body, std::strcmp(c.what, "own key bits 23 still fit") == 0);
        if (!body) EXPECT_EQ(loaded->mVariantTable.Size(), 0u);
    }
}

TEST_F(ShaderCachedForm, HugeCountsAreRefusedBeforeAnythingIsSized) {
    ShtCooked cooked = ShtCook(*mSource);
    // The first option list's count, right after version, digest and permutable.
    ShtPutWord(cooked.header, 4 + 16 + 1, 0x7FFFFFFF);
    Shader* loaded = Fresh();
    int32 error = 0;
    EXPECT_FALSE(ShtRead(*loaded, cooked, &error));
    EXPECT_EQ(error, kArchiveFailed);
    EXPECT_EQ(loaded->mOptionListA.Capacity(), 0u);
}

TEST_F(ShaderCachedForm, IndexPastTheVariantTableHasNoProgram) {
    mSource->mVariantMask = 0x3;  // bits 1 and 0: four indexes, two entries
    const ShtCooked cooked = ShtCook(*mSource);
    Shader* loaded = Fresh();
    ASSERT_TRUE(ShtRead(*loaded, cooked));
    EXPECT_EQ(loaded->GetProgramIndex(0x1), 1);
    EXPECT_EQ(loaded->GetProgramIndex(0x2), -1);
    EXPECT_EQ(loaded->GetProgramIndex(0x3), -1);
}

TEST(ShaderKeyQueries, ResolveKeyRemovesFailedOptionsAndRestarts) {
    SmartPtr<Object> object = ShtMake<Shader>();
    Shader& shader = *static_cast<Shader*>(object.Get());
    ShtFill(shader);
    // FOG needs POWER, POWER needs RIM.
    ShaderOptionRequirement& fog = shader.mOptionRequirements.EmplaceBack();
    fog.mOption = Symbol("FOG");
    fog.mConditions.PushBack(ShaderKeyCondition{kShtPower, kShtPower});
    std::stable_sort(shader.mOptionRequirements.begin(), shader.mOptionRequirements.end(),
                     [](const ShaderOptionRequirement& a, const ShaderOptionRequirement& b) {
                         return a.mOption < b.mOption;
                     });
    const uint64 own = (1u << shader.mOwnKeyBits) - 1;

    // Without RIM in the request, POWER goes; FOG stays (its condition reads
    // the request, where POWER is set); the key is recomputed.
    Array<Symbol> options;
    for (const char* name : {"FOG", "POWER"}) options.PushBack(Symbol(name));
    EXPECT_EQ(shader.ResolveKey(8, ShaderKeyCondition{kShtPower | kShtFog, own}, options), kShtFog);
    ASSERT_EQ(options.Size(), 1u);
    EXPECT_EQ(options[0], Symbol("FOG"));

    // Both fail: the list empties over two walks.
    options.Clear();
    for (const char* name : {"FOG", "POWER"}) options.PushBack(Symbol(name));
    EXPECT_EQ(shader.ResolveKey(8, ShaderKeyCondition{kShtFog, own}, options), 0u);
    EXPECT_TRUE(options.IsEmpty());

    // Nothing removed: the request's key, also with bits no option explains.
    options.Clear();
    options.PushBack(Symbol("POWER"));
    const uint64 key = kShtRim | kShtPower | (uint64(1) << 40);
    EXPECT_EQ(shader.ResolveKey(8, ShaderKeyCondition{key, own}, options), key);
    EXPECT_EQ(options.Size(), 1u);
}

TEST(ShaderKeyQueries, KeysNamesAndParameters) {
    SmartPtr<Object> object = ShtMake<Shader>();
    Shader& shader = *static_cast<Shader*>(object.Get());
    ShtFill(shader);
    shader.mDisabledOptions.PushBack(Symbol("FOG"));
    Array<Symbol> options;
    for (const char* name : {"RIM", "UNKNOWN", "_PIXEL"}) options.PushBack(Symbol(name));
    EXPECT_EQ(shader.ComputeKey(options), kShtRim | 1);
    EXPECT_EQ(shader.ComputeKey(Array<Symbol>()), 0u);
    EXPECT_TRUE(shader.HasOption(Symbol("RIM")));
    EXPECT_FALSE(shader.HasOption(Symbol("FOG")));
    EXPECT_FALSE(shader.HasOption(Symbol("UNKNOWN")));

    Array<Symbol> names;
    EXPECT_TRUE(shader.GetOptionNames(names, 0, false));
    ASSERT_EQ(names.Size(), 1u);
    EXPECT_EQ(names[0], Symbol("_VERTEX"));
    const uint64 dissolve = GetShaderKeyLayout().GetValue(Symbol("_DISSOLVE"));
    EXPECT_FALSE(shader.GetOptionNames(names, kShtRim | dissolve | 1, false));
    EXPECT_TRUE(shader.GetOptionNames(names, kShtRim | dissolve | 1, true));

    Array<uint32> constants;
    Array<uint32> textures;
    shader.GetRegisterDescriptors(constants, textures, 0);
    ASSERT_EQ(constants.Size(), 1u);
    EXPECT_EQ(constants[0], PackShaderDescriptor(7, 0, 2, 0));
    shader.GetRegisterDescriptors(constants, textures, 1);
    EXPECT_TRUE(constants.IsEmpty());

    Array<const ShaderConstant*> active;
    Array<const ShaderTextureBinding*> bound;
    shader.GetActiveParameters(active, bound, 1 | kShtRim);
    ASSERT_EQ(active.Size(), 1u);
    EXPECT_EQ(active[0]->mName, Symbol("rim"));
    EXPECT_EQ(bound.Size(), 1u);
    // Material parameters: only the request's masked bits count.
    shader.GetMaterialParameters(active, bound, ShaderKeyCondition{1, 1});
    EXPECT_EQ(active.Size(), 1u);
    shader.GetMaterialParameters(active, bound, ShaderKeyCondition{0, 1});
    EXPECT_TRUE(active.IsEmpty());
}

TEST(ShaderPermutationCachedForm, RoundTripAndRefusals) {
    SmartPtr<Object> object = ShtMake<ShaderPermutation>();
    auto& permutation = *static_cast<ShaderPermutation*>(object.Get());
    for (uint32 d : {1u, 2u, 3u}) permutation.mConstantDescriptors.PushBack(d);
    permutation.mConstantConditions.PushBack(ShaderKeyCondition{1, 1});
    permutation.mVariantMask = 1;
    permutation.mVariantBits = 64;
    permutation.mVariantTable.PushBack(0);
    permutation.mVariantTable.PushBack(1);
    permutation.EditDriverData().AddSource(String("void main() {}\n"));
    permutation.EditDriverData().AddSource(String("void main() { gl_FragColor = vec4(0.0); }\n"));
    permutation.mDriverEntryCount = 2;
    permutation.mDriverDataSize[0] = uint32(permutation.GetDriverData().mBytes.Size());
    permutation.mDriverDataSize[1] = permutation.mDriverDataSize[0] + 8;

    auto cook = [&](ByteBuffer& header, Array<uint8>& body) {
        ByteArrayWriter writer;
        writer.Begin(header);
        permutation.WriteCookedHeader(writer);
        writer.End();
        body.Clear();
        permutation.WriteCookedBody(body);
    };
    auto read = [](ShaderPermutation& into, const ByteBuffer& header, const Array<uint8>& body) {
        ByteArrayReader reader;
        reader.SetBuffer(header);
        return into.SerializeCacheHeader(reader) && into.ReadCookedBody(body.Data(), uint32(body.Size()));
    };
    ByteBuffer header;
    Array<uint8> body;
    cook(header, body);
    SmartPtr<Object> loadedObject = ShtMake<ShaderPermutation>();
    auto& loaded = *static_cast<ShaderPermutation*>(loadedObject.Get());
    ASSERT_TRUE(read(loaded, header, body));
    Array<uint32> constants;
    Array<uint32> textures;
    loaded.GetRegisterDescriptors(constants, textures, 0);
    EXPECT_EQ(constants.Size(), 2u);
    loaded.GetRegisterDescriptors(constants, textures, 1);
    EXPECT_EQ(constants.Size(), 3u);
    EXPECT_EQ(loaded.GetProgramIndex(1), 1);

    // More conditions than descriptors.
    permutation.mConstantConditions.PushBack(ShaderKeyCondition{});
    permutation.mConstantConditions.PushBack(ShaderKeyCondition{});
    permutation.mConstantConditions.PushBack(ShaderKeyCondition{});
    cook(header, body);
    EXPECT_FALSE(read(loaded, header, body));
    permutation.mConstantConditions.Resize(1);

    // A truncated body.
    cook(header, body);
    body.Resize(body.Size() - 1);
    EXPECT_FALSE(read(loaded, header, body));
    EXPECT_TRUE(loaded.mConstantDescriptors.IsEmpty());
}

}  // namespace
