#include "graphics/resources/textures/Texture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Base/ByteBuffer.h"
#include "Base/Log.h"
#include "graphics/resources/textures/TextureTypes.h"
#include "resources/ResourceMgr.h"
#include "support/CachedResourceTest.h"
#include "support/DevelopmentRoot.h"
#include "support/FileEnvironment.h"
#include "support/GraphicsResourceRoot.h"
#include "support/TempFolder.h"
#include "types/ByteArrayArchive.h"
#include "types/ObjectTypeRegistry.h"
#include "types/PropertyTextWriter.h"
#include "types/TypeList.h"

namespace textest {

TempFolder* gTexRoot = nullptr;

class TexEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        gTexRoot = CreateGraphicsResourceRoot();
    }
    void TearDown() override {
        delete gTexRoot;
        gTexRoot = nullptr;
    }
};
[[maybe_unused]] ::testing::Environment* const gTexEnvironment = AddFileEnvironment(new TexEnvironment);

template <class T>
SmartPtr<Object> MakeTexture() {
    SmartPtr<Object> handle;
    ObjectTypeRegistry::Get().CreateInstance(handle, T::GetTypeDesc());
    return handle;
}

// A texture's cooked header as the cooker writes it.
std::vector<uint8> WriteHeader(Texture& texture) {
    ByteBuffer buffer;
    ByteArrayWriter writer;
    writer.Begin(buffer);
    texture.SerializeCacheHeader(writer);
    writer.End();
    return std::vector<uint8>(buffer.Data(), buffer.Data() + buffer.Size());
}

// Reads a header into the texture; the archive's error.
int32 ReadHeader(Texture& texture, const std::vector<uint8>& bytes, bool* answer = nullptr) {
    ByteArrayReader reader;
    reader.SetBuffer(bytes.data(), bytes.size());
    const bool read = texture.SerializeCacheHeader(reader);
    if (answer) *answer = read;
    return reader.GetError();
}

// A 256 x 256 DXT1 texture with a full chain.
void SetCooked(Texture& texture, uint16 width, uint16 height, int8 format, uint8 levels) {
    texture.mSourceWidth = texture.mWidth = width;
    texture.mSourceHeight = texture.mHeight = height;
    texture.mFormat = format;
    texture.mResidentLevels = levels;
}

TEST(TextureSizes, LevelAndChainSizesFollowTheFormatTable) {
    struct Case {
        int32 code;
        uint32 width, height, bytes;
    };
    const Case cases[] = {
        {FMT_DXT1, 1, 1, 8},          {FMT_PVRTC4_RGBA, 2, 2, 32},  {FMT_DXT5, 8, 4, 32},
        {FMT_A8R8G8B8, 3, 2, 24},     {FMT_PVRTC2_RGB, 64, 64, 1024}, {FMT_A16B16G16R16F, 2, 2, 32},
        {21, 4, 4, 0xFFFFFFFFu},      {-1, 4, 4, 0xFFFFFFFFu},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(GetLevelByteSize(c.code, c.width, c.height), c.bytes);
    }
    EXPECT_EQ(GetFormatBitsPerPixel(21), 0u);
    EXPECT_EQ(GetChainByteSize(256, 256, FMT_DXT1, true, 0), 43704u);
    EXPECT_EQ(GetChainByteSize(256, 256, FMT_DXT1, true, 1), 65536u);
    EXPECT_EQ(GetChainByteSize(256, 256, FMT_DXT1, true, 2), 43776u);
    EXPECT_EQ(GetChainByteSize(0, 64, FMT_DXT1, true, 0), 0u);
    EXPECT_EQ(GetChainByteSize(256, 256, FMT_DXT1, false, 0), 32768u);
}

TEST(TextureSizes, LayoutsAndTheDefaultStreamLevel) {
    EXPECT_EQ(GetDefaultStreamLevel(), 8u);
    const TextureLayout* dxt5 = FindTextureLayout(64, FMT_DXT5, 64);
    ASSERT_NE(dxt5, nullptr);
    EXPECT_EQ(dxt5->chainSize[8], 21872u);
    EXPECT_EQ(dxt5->chainSize[9], 87408u);
    EXPECT_EQ(dxt5->levelWidth[13], 4096u);
    const TextureLayout* wide = FindTextureLayout(512, FMT_DXT1, 256);
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(wide->levelWidth[13], 4096u);
    EXPECT_EQ(wide->levelHeight[13], 2048u);
    EXPECT_EQ(FindTextureLayout(4096, FMT_DXT1, 128), nullptr);  // ratio 32
    EXPECT_EQ(FindTextureLayout(64, FMT_L8, 64), nullptr);
}

class TextureObjectTest : public ::testing::Test {
protected:
    template <class T>
    T& Make() {
        mHandles.push_back(MakeTexture<T>());
        return *ObjectCast<T>(mHandles.back().Get());
    }
    std::vector<SmartPtr<Object>> mHandles;
};

TEST_F(TextureObjectTest, FormatChoices) {
    Texture& texture = Make<Texture>();
    EXPECT_EQ(texture.GetDxtFormat(12), FMT_DXT1);
    EXPECT_EQ(texture.GetDxtFormat(TexCompression::DISABLED), FMT_A8R8G8B8);
    EXPECT_EQ(texture.GetPvrtcFormat(64, 32, TexCompression::COLOR), FMT_A8R8G8B8);
    EXPECT_EQ(texture.GetPvrtcFormat(8, 8, TexCompression::OPTIMIZED_COLOR), FMT_A8R8G8B8);
    EXPECT_EQ(texture.GetPvrtcFormat(8, 8, TexCompression::COLOR), FMT_PVRTC4_RGB);
    EXPECT_EQ(texture.ChooseDeviceFormat(8, 8, FMT_A8R8G8B8, TexCompression::GRAYSCALE), FMT_A8R8G8B8);
    EXPECT_EQ(texture.ChooseDeviceFormat(8, 8, FMT_DXT1, TexCompression::GRAYSCALE), FMT_L8);
    EXPECT_EQ(texture.ChooseDeviceFormat(256, 256, FMT_DXT1, TexCompression::GRAYSCALE), FMT_GRAY4);
    NormalMap& normal = Make<NormalMap>();
    normal.mNormalQuality = NQ_HIGH_QUALITY;
    EXPECT_EQ(normal.GetDxtFormat(0), FMT_DXT5);
}

TEST_F(TextureObjectTest, KindsHaveTheirDefaultsVersionsAndMemory) {
    EXPECT_EQ(Make<Texture>().GetVersion(), 159u);
    NormalMap& normal = Make<NormalMap>();
    EXPECT_EQ(normal.GetVersion(), 180u);
    EXPECT_EQ(normal.mColorSpace, CS_NORMAL_MAP);
    EXPECT_EQ(normal.mCompressionMetric, CM_UNIFORM);
    EXPECT_EQ(Make<YCoCgMap>().GetVersion(), 162u);
    EXPECT_EQ(Make<CubeMap>().GetVersion(), 171u);
    VolumeTexture& volume = Make<VolumeTexture>();
    EXPECT_EQ(volume.GetVersion(), 166u);
    EXPECT_FALSE(volume.mEnableMips);
    EXPECT_EQ(Make<VideoTextureSlow>().GetVersion(), 7u);
    EXPECT_FALSE(Make<LightMap>().IsCached());
    EXPECT_EQ(Make<LightMapLuma>().GetLoadPriority(), 95);

    Texture& plain = Make<Texture>();
    CubeMap& cube = Make<CubeMap>();
    for (Texture* t : {&plain, static_cast<Texture*>(&cube)}) {
        SetCooked(*t, 64, 64, FMT_DXT1, 7);
        t->mPlatformFormats[3] = FMT_PVRTC4_RGB;
    }
    EXPECT_EQ(cube.GetDataMemorySize(3), plain.GetDataMemorySize(3) * 6);
    EXPECT_NE(plain.GetDataMemorySize(3), 0u);
    volume.mSourceWidth = 32;
    uint32 w = 0, h = 0, d = 0;
    volume.GetDimensions(w, h, d);
    EXPECT_EQ(w * h * d, 32u * 32u * 32u);
}

// The object's property text.
std::string TexturePropertyText(Texture& texture) {
    PropertyTextWriter writer(PTF_WRITE_ALL);
    writer.Begin();
    SerializeObject(&texture, writer, false);
    writer.Finish();
    return "\n" + std::string(writer.GetText().CStr(), writer.GetText().Length());
}

TEST_F(TextureObjectTest, NormalMapsShowTheirQualityWhereTexturesShowCompression) {
    const std::string plain = TexturePropertyText(Make<Texture>());
    NormalMap& normal = Make<NormalMap>();
    normal.mNormalDeepen = 1.5f;
    normal.mNormalQuality = NQ_UNCOMPRESSED;
    const std::string text = TexturePropertyText(normal);
    for (const char* name : {"Compression=", "NormalQuality=", "SoftenMips=", "OcclusionMapBias=", "NormalDeepen="}) {
        SCOPED_TRACE(name);
        const bool inPlain = plain.find(std::string("\n") + name) != std::string::npos ||
                             plain.find(std::string(" ") + name) != std::string::npos;
        const bool inNormal = text.find(std::string("\n") + name) != std::string::npos ||
                              text.find(std::string(" ") + name) != std::string::npos;
        EXPECT_EQ(inPlain, std::string(name) == "Compression=") << plain;
        EXPECT_EQ(inNormal, std::string(name) != "Compression=") << text;
    }
    NormalMap& copy = Make<NormalMap>();
    ObjectTypeRegistry::Get().ParsePropertyText(NormalMap::GetTypeDesc(), String(text.c_str()), &copy, 0);
    EXPECT_EQ(copy.mNormalDeepen, 1.5f);
    EXPECT_EQ(copy.mNormalQuality, NQ_UNCOMPRESSED);
}

TEST_F(TextureObjectTest, SettingsMatchWithinToleranceAndSizeLimits) {
    struct Case {
        const char* what;
        uint16 width, height;
        int32 cookedResolution;
        float cookedGamma;
        bool matches;
    };
    const Case cases[] = {
        {"MR_1024 to MR_512, 300 x 200", 300, 200, MR_1024, 1.0f, true},
        {"MR_1024 to MR_512, 600 x 200", 600, 200, MR_1024, 1.0f, false},
        {"gamma 1.0000005", 64, 64, MR_512, 1.0000005f, true},
        {"gamma 1.00001", 64, 64, MR_512, 1.00001f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Texture& texture = Make<Texture>();
        texture.mMaxResolution = MR_512;
        texture.mSourceWidth = c.width;
        texture.mSourceHeight = c.height;
        TextureCookSettings settings;
        texture.GetCookSettings(settings);
        settings.mMaxResolution = c.cookedResolution;
        settings.mGammaCorrectionRGB = c.cookedGamma;
        EXPECT_EQ(texture.MatchesSettings(settings), c.matches);
    }
}

TEST_F(TextureObjectTest, HeaderRoundTripsAndChoosesTheStreamMode) {
    Texture& cooked = Make<Texture>();
    SetCooked(cooked, 256, 256, FMT_DXT1, 9);
    cooked.mHeaderFlag = 1;
    cooked.mLevelWords.PushBack(7);
    cooked.mPlatformFormats[5] = FMT_DXT1;
    cooked.mCookVectors[2] = Vector(1, 2, 3, 4);
    const std::vector<uint8> bytes = WriteHeader(cooked);
    // Version, fixed fields, one level word, no perturbation name.
    EXPECT_EQ(bytes.size(), 4u + Texture::kFixedHeaderBytes + 4u);

    Texture& loaded = Make<Texture>();
    bool answer = false;
    EXPECT_EQ(ReadHeader(loaded, bytes, &answer), kArchiveOk);
    EXPECT_TRUE(answer);
    EXPECT_EQ(loaded.mResidentLevels, 9);
    EXPECT_EQ(loaded.mWidth, 256);
    ASSERT_EQ(loaded.mLevelWords.Size(), 1u);
    EXPECT_EQ(loaded.mLevelWords[0], 7u);
    EXPECT_EQ(loaded.mPlatformFormats[5], FMT_DXT1);
    EXPECT_EQ(loaded.mCookVectors[2].z, 3.0f);
    EXPECT_EQ(loaded.mStreamMode, 2);
    EXPECT_NE(loaded.mLayout, nullptr);

    // A streamed 4096 x 128 texture has no standard layout.
    Texture& thin = Make<Texture>();
    SetCooked(thin, 4096, 128, FMT_DXT1, 1);
    thin.mHeaderFlag = 1;
    Texture& thinLoaded = Make<Texture>();
    EXPECT_EQ(ReadHeader(thinLoaded, WriteHeader(thin)), kArchiveOk);
    EXPECT_EQ(thinLoaded.mStreamMode, 2);
    EXPECT_EQ(thinLoaded.mLayout, nullptr);
}

TEST_F(TextureObjectTest, AnOlderVersionIsOutdatedBeforeAnyField) {
    Texture& cooked = Make<Texture>();
    SetCooked(cooked, 16, 16, FMT_DXT1, 5);
    std::vector<uint8> bytes = WriteHeader(cooked);
    bytes[0] = 158;
    Texture& loaded = Make<Texture>();
    EXPECT_EQ(ReadHeader(loaded, bytes), kArchiveOutdated);
    EXPECT_EQ(loaded.mResidentLevels, 0);
    EXPECT_EQ(loaded.mWidth, 0);
}

TEST_F(TextureObjectTest, DamagedHeadersAreRefusedBeforeAllocating) {
    struct Case {
        const char* what;
        uint16 width, height;
        int8 format;
        uint8 levels;
        uint32 levelWordCount;  // as stored (no words follow beyond the real ones)
    };
    const Case cases[] = {
        {"format 21", 16, 16, 21, 1, 0},
        {"format -1", 16, 16, -1, 1, 0},
        {"14 levels", 8192, 8192, FMT_DXT1, 14, 0},
        {"more levels than the size allows", 16, 16, FMT_DXT1, 6, 0},
        {"block level of side 6", 12, 12, FMT_DXT1, 2, 0},
        {"level words past the end", 16, 16, FMT_DXT1, 1, 0x40000000u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Texture& cooked = Make<Texture>();
        SetCooked(cooked, c.width, c.height, c.format, c.levels);
        std::vector<uint8> bytes = WriteHeader(cooked);
        std::memcpy(bytes.data() + 8, &c.levelWordCount, 4);
        Texture& loaded = Make<Texture>();
        LogCaptureList log;
        bool answer = true;
        {
            ScopedLogCapture capture(&log);
            EXPECT_EQ(ReadHeader(loaded, bytes, &answer), kArchiveFailed);
        }
        EXPECT_FALSE(answer);
        EXPECT_EQ(loaded.mLevelWords.Size(), 0u);
        EXPECT_EQ(log.Count(), 1u);
    }
}

TEST_F(TextureObjectTest, NormalMapSettingsOutdateOnlyWhatTheLevelsWereMadeFrom) {
    struct Case {
        const char* what;
        void (*change)(NormalMap&);
        int32 error;
    };
    const Case cases[] = {
        {"mOcclusionMapBias", [](NormalMap& n) { n.mOcclusionMapBias = 0.9f; }, kArchiveOk},
        {"mNormalDeepen 1.5", [](NormalMap& n) { n.mNormalDeepen = 1.5f; }, kArchiveOutdated},
        {"w of mNormalDeepenVector", [](NormalMap& n) { n.mNormalDeepenVector.w = -1.0f; }, kArchiveOk},
        {"x of mNormalDeepenVector", [](NormalMap& n) { n.mNormalDeepenVector.x = -1.0f; }, kArchiveOutdated},
        {"perturbation", [](NormalMap& n) { n.mNormalMapPerturb = Texture::GetTypeDesc(); }, kArchiveOutdated},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NormalMap& cooked = Make<NormalMap>();
        SetCooked(cooked, 32, 32, FMT_DXT1, 6);
        const std::vector<uint8> bytes = WriteHeader(cooked);
        NormalMap& current = Make<NormalMap>();
        c.change(current);
        EXPECT_EQ(ReadHeader(current, bytes), c.error);
    }
}

TEST_F(TextureObjectTest, VolumeHeaderComparesItsFlagAndChecksTheVoxelCount) {
    VolumeTexture& cooked = Make<VolumeTexture>();
    SetCooked(cooked, 4, 4, FMT_A8R8G8B8, 1);
    cooked.mVoxels.PushBack(Color(1, 2, 3, 4));
    std::vector<uint8> bytes = WriteHeader(cooked);
    VolumeTexture& loaded = Make<VolumeTexture>();
    EXPECT_EQ(ReadHeader(loaded, bytes), kArchiveOk);
    ASSERT_EQ(loaded.mVoxels.Size(), 1u);
    EXPECT_EQ(loaded.mVoxels[0], Color(1, 2, 3, 4));

    VolumeTexture& other = Make<VolumeTexture>();
    other.mVolumeFlag = false;
    EXPECT_EQ(ReadHeader(other, bytes), kArchiveOutdated);
    EXPECT_EQ(other.mVoxels.Size(), 0u);

    // A voxel count past the end is refused before the array is sized.
    const uint32 huge = 0x10000000u;
    std::memcpy(bytes.data() + bytes.size() - 8, &huge, 4);
    VolumeTexture& damaged = Make<VolumeTexture>();
    EXPECT_EQ(ReadHeader(damaged, bytes), kArchiveFailed);
    EXPECT_EQ(damaged.mVoxels.Size(), 0u);
}

TEST_F(TextureObjectTest, LevelReaderTakesTheSmallestLevelsUnderTheCap) {
    Texture& texture = Make<Texture>();
    SetCooked(texture, 1024, 1024, FMT_DXT1, 11);
    const uint32 chain = GetChainByteSize(1024, 1024, FMT_DXT1, true, 0);
    std::vector<uint8> body(chain);
    Array<TextureLevel> levels;
    ASSERT_TRUE(ReadTextureLevels(texture, body.data(), body.size(), levels));
    ASSERT_EQ(levels.Size(), 11u);
    EXPECT_EQ(levels[0].width, 1u);
    EXPECT_EQ(levels[0].size, 8u);
    EXPECT_EQ(levels[10].width, 1024u);
    EXPECT_EQ(levels[10].data + levels[10].size, body.data() + body.size());

    SetMaxTextureLevels(20);
    EXPECT_EQ(GetMaxTextureLevels(), 13u);
    SetMaxTextureLevels(9);
    ASSERT_TRUE(ReadTextureLevels(texture, body.data(), body.size(), levels));
    SetMaxTextureLevels(13);
    ASSERT_EQ(levels.Size(), 9u);
    EXPECT_EQ(levels[8].width, 256u);  // the top halved twice

    String reason;
    EXPECT_FALSE(ReadTextureLevels(texture, body.data(), body.size() - 1, levels, &reason));
    EXPECT_FALSE(reason.IsEmpty());

    CubeMap& cube = Make<CubeMap>();
    SetCooked(cube, 4, 4, FMT_A8R8G8B8, 3);
    std::vector<uint8> faces(6 * (64 + 16 + 4));
    ASSERT_TRUE(ReadTextureLevels(cube, faces.data(), faces.size(), levels));
    ASSERT_EQ(levels.Size(), 18u);
    EXPECT_EQ(levels[3].face, 1u);
    EXPECT_EQ(levels[3].data, faces.data() + 84);
}

TEST_F(TextureObjectTest, LevelReaderTakesTheStreamedLevelsFromTheExtraStream) {
    // 256 x 256 DXT1 with eight resident levels: the body holds 1 x 1 ..
    // 128 x 128, the extra stream the 256 x 256 level.
    Texture& texture = Make<Texture>();
    SetCooked(texture, 256, 256, FMT_DXT1, 8);
    EXPECT_EQ(GetCookedLevelCount(texture), 9u);
    EXPECT_EQ(GetCookedBodySize(texture), 43704u - 32768u);
    EXPECT_EQ(GetCookedExtraSize(texture), 32768u);
    std::vector<uint8> body(43704 - 32768);
    std::vector<uint8> extra(32768);
    Array<TextureLevel> levels;
    ASSERT_TRUE(ReadTextureLevels(texture, body.data(), body.size(), extra.data(), extra.size(), levels));
    ASSERT_EQ(levels.Size(), 9u);
    EXPECT_EQ(levels[7].width, 128u);
    EXPECT_EQ(levels[7].data + levels[7].size, body.data() + body.size());
    EXPECT_EQ(levels[8].width, 256u);
    EXPECT_EQ(levels[8].data, extra.data());

    // The cap drops the streamed top first.
    SetMaxTextureLevels(8);
    ASSERT_TRUE(ReadTextureLevels(texture, body.data(), body.size(), extra.data(), extra.size(), levels));
    SetMaxTextureLevels(13);
    ASSERT_EQ(levels.Size(), 8u);
    EXPECT_EQ(levels[7].width, 128u);

    // A missing, short or long extra stream is refused.
    String reason;
    EXPECT_FALSE(ReadTextureLevels(texture, body.data(), body.size(), levels, &reason));
    EXPECT_FALSE(reason.IsEmpty());
    EXPECT_FALSE(ReadTextureLevels(texture, body.data(), body.size(), extra.data(), extra.size() - 1, levels));
    EXPECT_FALSE(ReadTextureLevels(texture, body.data(), body.size(), extra.data(), extra.size() + 1, levels));
    EXPECT_FALSE(ReadTextureLevels(texture, body.data(), body.size(), nullptr, extra.size(), levels));
    EXPECT_TRUE(levels.IsEmpty());

    // Without streaming (or mips) the body holds every level.
    texture.mEnableStreaming = false;
    EXPECT_EQ(GetCookedLevelCount(texture), 8u);
    EXPECT_EQ(GetCookedExtraSize(texture), 0u);

    // A streamed cube map: every face's resident chain, then every face's
    // streamed levels.
    CubeMap& cube = Make<CubeMap>();
    SetCooked(cube, 4, 4, FMT_A8R8G8B8, 2);
    std::vector<uint8> faces(6 * (16 + 4));
    std::vector<uint8> tops(6 * 64);
    ASSERT_TRUE(ReadTextureLevels(cube, faces.data(), faces.size(), tops.data(), tops.size(), levels));
    ASSERT_EQ(levels.Size(), 18u);
    EXPECT_EQ(levels[2].face, 1u);
    EXPECT_EQ(levels[2].data, faces.data() + 20);
    EXPECT_EQ(levels[12].face, 0u);
    EXPECT_EQ(levels[12].width, 4u);
    EXPECT_EQ(levels[13].data, tops.data() + 64);
}

class TextureClassTest : public CachedResourceTest {};

TEST_F(TextureClassTest, SourceFilesFindTheirKindBySuffix) {
    struct Case {
        const char* file;
        ObjectType* type;
    };
    const Case cases[] = {
        {"Rock_n.tga", NormalMap::GetTypeDesc()},      {"Rock.tga", Texture::GetTypeDesc()},
        {"Sky_cube0.jpg", CubeMap::GetTypeDesc()},     {"Fog_v.bmp", VolumeTexture::GetTypeDesc()},
        {"Intro.bik", VideoTexture::GetTypeDesc()},    {"Intro_slow.bik", VideoTextureSlow::GetTypeDesc()},
        {"Wall_d.png", DiffuseMap::GetTypeDesc()},     {"Light_l1.png", LightMapLuma::GetTypeDesc()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(ResourceMgr::Get().GetClassForFile(String(c.file)), c.type);
    }
}

}  // namespace textest
