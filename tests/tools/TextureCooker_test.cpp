#include "tools/cook/TextureCooker.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

#include <cstring>
#include <string>
#include <vector>

#include "Base/ByteBuffer.h"
#include "Base/Log.h"
#include "graphics/resources/images/Bitmap.h"
#include "graphics/resources/images/BitmapPlugin.h"
#include "graphics/resources/textures/TextureTypes.h"
#include "support/CachedResourceTest.h"
#include "support/DevelopmentRoot.h"
#include "support/FileEnvironment.h"
#include "support/GraphicsResourceRoot.h"
#include "support/TempFolder.h"
#include "tools/cook/ContentCookers.h"
#include "types/ByteArrayArchive.h"
#include "types/TypeList.h"

namespace cooktest {

TempFolder* gCookRoot = nullptr;

class CookEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        gCookRoot = CreateGraphicsResourceRoot();
    }
    void TearDown() override {
        delete gCookRoot;
        gCookRoot = nullptr;
    }
};
[[maybe_unused]] ::testing::Environment* const gCookEnvironment = AddFileEnvironment(new CookEnvironment);

String RootPath(const std::string& relative) { return String(gCookRoot->Str()) + "/" + relative.c_str(); }

// The test's own images: a gradient with a seed, saved through the plug-ins.
void WriteImage(const std::string& relative, int32 width, int32 height, uint8 seed) {
    Bitmap image;
    image.Allocate(BITMAP_BGRA8, width, height);
    for (int32 y = 0; y < height; ++y)
        for (int32 x = 0; x < width; ++x)
            image.mPixels8[size_t(y) * width + x] =
                PackBgra(uint8(seed + x * 30), uint8(y * 40), uint8(seed * 3 + x * y), uint8(255 - x));
    ASSERT_TRUE(image.Save(RootPath(relative)));
}

// Moves a file's modification time forward so that an edit is seen.
void TouchLater(const std::string& relative, int seconds) {
    const String path = RootPath(relative);
    struct stat info {};
    ASSERT_EQ(stat(path.CStr(), &info), 0);
    struct utimbuf times {info.st_atime, info.st_mtime + seconds};
    ASSERT_EQ(utime(path.CStr(), &times), 0);
}

struct KindCase {
    const char* path;
    ObjectType* (*type)();
    int32 format;
    uint32 levels;
    uint32 width, height;
    uint64 bodyBytes;
};

const KindCase kKinds[] = {
    {"/Tex/Rock_d.png", &DiffuseMap::GetTypeDesc, FMT_DXT1, 4, 8, 8, 32 + 8 + 8 + 8},
    {"/Tex/Rock_n.png", &NormalMap::GetTypeDesc, FMT_DXT1, 3, 4, 4, 8 * 3},
    {"/Tex/Rock_o.tga", &OcclusionMap::GetTypeDesc, FMT_DXT1, 4, 8, 4, 16 + 8 + 8 + 8},
    {"/Tex/Sky_cube0.jpg", &CubeMap::GetTypeDesc, FMT_DXT1, 3, 4, 4, 6 * 3 * 8},
    {"/Tex/Fog_v.bmp", &VolumeTexture::GetTypeDesc, FMT_A8R8G8B8, 1, 2, 2, 2 * 2 * 2 * 4},
};

class TextureCookTest : public CachedResourceTest {
protected:
    void SetUp() override {
        CachedResourceTest::SetUp();
        SourceCookerSeam::Install(&GetContentCookers());
        WriteImage("Tex/Rock_d.png", 8, 8, 1);
        WriteImage("Tex/Rock_n.png", 4, 4, 2);
        WriteImage("Tex/Rock_o.tga", 6, 3, 3);
        for (int face = 0; face < 6; ++face)
            WriteImage("Tex/Sky_cube" + std::to_string(face) + ".jpg", 4, 4, uint8(10 * face));
        WriteImage("Tex/Fog_v.bmp", 2, 4, 5);
    }
    void TearDown() override {
        SourceCookerSeam::Install(nullptr);
        CachedResourceTest::TearDown();
    }
    static const TextureLevelData* Levels(Texture* texture) {
        return texture ? dynamic_cast<const TextureLevelData*>(texture->PeekData().Get()) : nullptr;
    }
};

TEST_F(TextureCookTest, EveryKindCooksIntoAFreshRootAndASecondRunRewritesNothing) {
    std::vector<std::vector<uint8>> headers;
    for (const KindCase& c : kKinds) {
        SCOPED_TRACE(c.path);
        Texture* texture = Loaded<Texture>(c.path);
        ASSERT_NE(texture, nullptr);
        ASSERT_EQ(texture->GetState(), kResourceLoaded);
        EXPECT_EQ(texture->GetType()->GetParent(), c.type());
        EXPECT_EQ(texture->mFormat, c.format);
        EXPECT_EQ(texture->mResidentLevels, c.levels);
        EXPECT_EQ(texture->mWidth, c.width);
        EXPECT_EQ(texture->mHeight, c.height);
        const TextureLevelData* levels = Levels(texture);
        ASSERT_NE(levels, nullptr);
        EXPECT_EQ(levels->mBytes.Size(), c.bodyBytes);
        ASSERT_NE(Stored(c.path, kStreamHeader), nullptr);
        headers.push_back(*Stored(c.path, kStreamHeader));
    }
    EXPECT_EQ(GetResourceLoadCounters().mCooks, std::size(kKinds));

    Restart();
    for (size_t i = 0; i < std::size(kKinds); ++i) {
        SCOPED_TRACE(kKinds[i].path);
        Texture* texture = Loaded<Texture>(kKinds[i].path);
        ASSERT_EQ(texture->GetState(), kResourceLoaded);
        EXPECT_EQ(*Stored(kKinds[i].path, kStreamHeader), headers[i]);
    }
    EXPECT_EQ(GetResourceLoadCounters().mCooks, 0u);
    EXPECT_EQ(GetResourceLoadCounters().mRebuilds, 0u);
}

TEST_F(TextureCookTest, AnAsynchronousLoadAfterARebuildReadsTheSourceThroughTheConverter) {
    for (const KindCase& c : kKinds) {
        ASSERT_EQ(Loaded<Texture>(c.path)->GetState(), kResourceLoaded);
        Stored(c.path, kStreamBody)->push_back(0);  // damaged: one byte too many
    }
    Restart();
    for (const KindCase& c : kKinds) {
        SCOPED_TRACE(c.path);
        ResourceEntry* entry = Resolve(c.path);
        Load(entry, true);
        Texture* texture = ObjectCast<Texture>(entry->mObject.Get());
        ASSERT_EQ(texture->GetState(), kResourceLoaded);
        const TextureLevelData* levels = Levels(texture);
        ASSERT_NE(levels, nullptr);
        EXPECT_EQ(levels->mBytes.Size(), c.bodyBytes);
        EXPECT_EQ(texture->mResidentLevels, c.levels);
    }
    EXPECT_EQ(GetResourceLoadCounters().mSourceLoads, std::size(kKinds));
    EXPECT_EQ(GetResourceLoadCounters().mRebuilds, std::size(kKinds));
    // Without a converter a texture has no source to load from.
    SourceCookerSeam::Install(nullptr);
    Restart();
    gFake->mEntries.clear();
    Texture* texture = Loaded<Texture>("/Tex/Rock_d.png");
    ASSERT_NE(texture, nullptr);
    EXPECT_NE(texture->GetState(), kResourceLoaded);
}

TEST_F(TextureCookTest, AnEditedTextureAloneGoesOutdated) {
    for (const KindCase& c : kKinds) ASSERT_EQ(Loaded<Texture>(c.path)->GetState(), kResourceLoaded);
    WriteImage("Tex/Rock_o.tga", 6, 3, 99);
    TouchLater("Tex/Rock_o.tga", 10);
    Restart();
    for (const KindCase& c : kKinds) ASSERT_EQ(Loaded<Texture>(c.path)->GetState(), kResourceLoaded);
    EXPECT_EQ(GetResourceLoadCounters().mCooks, 1u);
    // A cube face counts as a source of its cube map.
    TouchLater("Tex/Sky_cube3.jpg", 20);
    Restart();
    for (const KindCase& c : kKinds) ASSERT_EQ(Loaded<Texture>(c.path)->GetState(), kResourceLoaded);
    EXPECT_EQ(GetResourceLoadCounters().mCooks, 1u);
}

TEST_F(TextureCookTest, DamagedEntriesAreLoggedAndCookedAgain) {
    const char* path = "/Tex/Rock_d.png";
    ASSERT_EQ(Loaded<Texture>(path)->GetState(), kResourceLoaded);
    const std::vector<uint8> good = *Stored(path, kStreamBody);
    // A body shorter than the header promises.
    Stored(path, kStreamBody)->pop_back();
    Restart();
    LogCaptureList log;
    Texture* texture;
    {
        ScopedLogCapture capture(&log);
        texture = Loaded<Texture>(path);
    }
    ASSERT_EQ(texture->GetState(), kResourceLoaded);
    EXPECT_EQ(GetResourceLoadCounters().mRebuilds, 1u);
    EXPECT_FALSE(log.IsEmpty());
    EXPECT_EQ(*Stored(path, kStreamBody), good);
}

// A streamed 256 x 256 DXT1 texture: the eight smallest levels (up to
// 128 x 128) stay in the body, the top level goes to the extra stream.
class StreamedTextureCookTest : public TextureCookTest {
protected:
    static constexpr const char* kPath = "/Tex/Wide_d.png";
    static constexpr uint64 kChainBytes = 43704;
    static constexpr uint64 kTopBytes = 256 * 256 / 2;
    void SetUp() override {
        TextureCookTest::SetUp();
        WriteImage("Tex/Wide_d.png", 256, 256, 7);
    }
    // Loads the texture and checks the levels: smallest first, the top one
    // read from the extra stream.
    static void ExpectStreamedLevels(bool async) {
        ResourceEntry* entry = Resolve(kPath);
        Load(entry, async);
        Texture* texture = ObjectCast<Texture>(entry->mObject.Get());
        ASSERT_NE(texture, nullptr);
        ASSERT_EQ(texture->GetState(), kResourceLoaded);
        EXPECT_EQ(texture->mResidentLevels, GetDefaultStreamLevel());
        EXPECT_EQ(texture->mLevelWords.Size(), 9u);
        EXPECT_EQ(GetCookedBodySize(*texture), kChainBytes - kTopBytes);
        EXPECT_EQ(GetCookedExtraSize(*texture), kTopBytes);
        const TextureLevelData* levels = Levels(texture);
        ASSERT_NE(levels, nullptr);
        ASSERT_EQ(levels->mLevels.Size(), 9u);
        EXPECT_EQ(levels->mLevels[0].width, 1u);
        EXPECT_EQ(levels->mLevels[7].width, 128u);
        EXPECT_EQ(levels->mLevels[8].width, 256u);
        EXPECT_EQ(levels->mLevels[8].size, kTopBytes);
        const std::vector<uint8>* extra = Stored(kPath, kStreamExtra);
        ASSERT_NE(extra, nullptr);
        ASSERT_EQ(extra->size(), kTopBytes);
        EXPECT_EQ(std::memcmp(levels->mLevels[8].data, extra->data(), kTopBytes), 0);
    }
};

TEST_F(StreamedTextureCookTest, LevelsAboveTheResidentOnesGoToTheExtraStream) {
    ExpectStreamedLevels(false);
    ASSERT_NE(Stored(kPath, kStreamBody), nullptr);
    EXPECT_EQ(Stored(kPath, kStreamBody)->size(), kChainBytes - kTopBytes);
    const std::vector<uint8> body = *Stored(kPath, kStreamBody);
    const std::vector<uint8> extra = *Stored(kPath, kStreamExtra);
    EXPECT_EQ(GetResourceLoadCounters().mCooks, 1u);
    for (bool async : {false, true}) {
        SCOPED_TRACE(async);
        Restart();
        ExpectStreamedLevels(async);
        EXPECT_EQ(GetResourceLoadCounters().mCooks, 0u);
        EXPECT_EQ(*Stored(kPath, kStreamBody), body);
        EXPECT_EQ(*Stored(kPath, kStreamExtra), extra);
    }

    // Without streaming every level is resident and the extra stream goes.
    SmartPtr<Object> handle;
    ObjectTypeRegistry::Get().CreateInstance(handle, DiffuseMap::GetTypeDesc());
    DiffuseMap* plain = ObjectCast<DiffuseMap>(handle.Get());
    plain->mEnableStreaming = false;
    Array<ScopedPath> sources;
    sources.PushBack(ScopedPath(Symbol("/Tex/"), Symbol("Wide_d.png")));
    ByteBuffer header;
    ByteArrayWriter writer;
    writer.Begin(header);
    Array<uint8> plainBody;
    Array<uint8> plainExtra;
    plainExtra.PushBack(1);
    ASSERT_TRUE(CookTexture(*plain, sources, 5, writer, plainBody, plainExtra));
    writer.End();
    EXPECT_EQ(plain->mResidentLevels, 9u);
    EXPECT_EQ(plainBody.Size(), kChainBytes);
    EXPECT_TRUE(plainExtra.IsEmpty());
}

TEST_F(StreamedTextureCookTest, DamagedOrMissingStreamedLevelsAreRefusedAndCookedAgain) {
    ExpectStreamedLevels(false);
    const std::vector<uint8> good = *Stored(kPath, kStreamExtra);
    struct Case {
        const char* what;
        bool async;
        void (*damage)(std::vector<uint8>& extra);
    };
    const Case cases[] = {
        {"one byte short", false, [](std::vector<uint8>& extra) { extra.pop_back(); }},
        {"one byte too many", false, [](std::vector<uint8>& extra) { extra.push_back(0); }},
        {"one byte short, asynchronous", true, [](std::vector<uint8>& extra) { extra.pop_back(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.damage(*Stored(kPath, kStreamExtra));
        Restart();
        LogCaptureList log;
        {
            ScopedLogCapture capture(&log);
            ExpectStreamedLevels(c.async);
        }
        EXPECT_EQ(GetResourceLoadCounters().mRebuilds, 1u);
        EXPECT_FALSE(log.IsEmpty());
        EXPECT_EQ(*Stored(kPath, kStreamExtra), good);
    }
    // The extra stream lost altogether.
    Drop(kPath, kStreamExtra);
    ASSERT_EQ(Stored(kPath, kStreamExtra), nullptr);
    Restart();
    LogCaptureList log;
    {
        ScopedLogCapture capture(&log);
        ExpectStreamedLevels(false);
    }
    EXPECT_EQ(GetResourceLoadCounters().mRebuilds, 1u);
    EXPECT_FALSE(log.IsEmpty());
    EXPECT_EQ(*Stored(kPath, kStreamExtra), good);
}

TEST_F(TextureCookTest, MipsAreFilteredInLinearLightAndStoredSmallestFirst) {
    Bitmap check;
    check.Allocate(BITMAP_BGRA8, 2, 2);
    check.mPixels8[0] = check.mPixels8[3] = PackBgra(0, 0, 0, 255);
    check.mPixels8[1] = check.mPixels8[2] = PackBgra(255, 255, 255, 255);
    ASSERT_TRUE(check.Save(RootPath("Tex/Check_d.png")));
    struct Case {
        int32 colorSpace;
        uint8 mip;
    };
    for (const Case& c : {Case{CS_SRGB, 188}, Case{CS_LINEAR, 128}}) {
        SCOPED_TRACE(c.colorSpace);
        SmartPtr<Object> handle;
        ObjectTypeRegistry::Get().CreateInstance(handle, DiffuseMap::GetTypeDesc());
        DiffuseMap* texture = ObjectCast<DiffuseMap>(handle.Get());
        texture->mCompression = TexCompression::DISABLED;
        texture->mPreprocessFilter = PF_BOX;
        texture->mColorSpace = c.colorSpace;
        Array<ScopedPath> sources;
        sources.PushBack(ScopedPath(Symbol("/Tex/"), Symbol("Check_d.png")));
        ByteBuffer header;
        ByteArrayWriter writer;
        writer.Begin(header);
        Array<uint8> body;
        Array<uint8> extra;
        ASSERT_TRUE(CookTexture(*texture, sources, 5, writer, body, extra));
        writer.End();
        ASSERT_EQ(body.Size(), 4u + 16u);
        // The 1 x 1 level first, bytes B, G, R, A; then the source level.
        EXPECT_EQ(body[0], c.mip);
        EXPECT_EQ(body[2], c.mip);
        EXPECT_EQ(body[3], 255);
        EXPECT_EQ(body[4 + 4], 255);  // (1, 0) white
        EXPECT_EQ(body[4], 0);
        EXPECT_EQ(header.Size(), 4u + Texture::kFixedHeaderBytes + 2 * 4u);
    }
}

TEST_F(TextureCookTest, OnlyWindowsAndDx9EntriesAreMade) {
    SmartPtr<Object> handle;
    ObjectTypeRegistry::Get().CreateInstance(handle, DiffuseMap::GetTypeDesc());
    Array<ScopedPath> sources;
    sources.PushBack(ScopedPath(Symbol("/Tex/"), Symbol("Rock_d.png")));
    for (int32 platform : {0, 5, 7, 3}) {
        SCOPED_TRACE(platform);
        ByteBuffer header;
        ByteArrayWriter writer;
        writer.Begin(header);
        Array<uint8> body;
        Array<uint8> extra;
        LogCaptureList log;
        ScopedLogCapture capture(&log);
        const bool cooked = CookTexture(*ObjectCast<Texture>(handle.Get()), sources, platform, writer, body, extra);
        EXPECT_EQ(cooked, platform == 0 || platform == 5);
        EXPECT_EQ(log.IsEmpty(), cooked);
    }
}

TEST(TextureCookSteps, LevelEncodingsAndSizes) {
    TextureImage one;
    one.width = one.height = 1;
    one.pixels.PushBack(Vector(1.0f, 0.5f, 0.0f, 0.25f));
    Array<uint8> bytes;
    ASSERT_TRUE(EncodeTextureLevel(one, FMT_A8R8G8B8, CM_UNIFORM, bytes));
    EXPECT_EQ(std::vector<uint8>(bytes.begin(), bytes.end()), (std::vector<uint8>{0, 128, 255, 64}));
    for (int32 format : {FMT_DXT1, FMT_DXT1A, FMT_DXT3, FMT_DXT5}) {
        SCOPED_TRACE(format);
        bytes.Clear();
        ASSERT_TRUE(EncodeTextureLevel(one, format, CM_PERCEPTUAL, bytes));
        EXPECT_EQ(bytes.Size(), GetLevelByteSize(format, 1, 1));
    }
    bytes.Clear();
    EXPECT_FALSE(EncodeTextureLevel(one, FMT_PVRTC4_RGB, CM_UNIFORM, bytes));

    TextureImage four;
    four.width = 4;
    four.height = 1;
    for (float v : {0.0f, 1.0f, 1.0f, 1.0f}) four.pixels.PushBack(Vector(v, v, v, v));
    for (int32 filter : {PF_BOX, PF_BARTLETT, PF_GAUSSIAN, PF_KAISER}) {
        SCOPED_TRACE(filter);
        TextureImage half;
        DownsampleTextureImage(four, filter, half);
        ASSERT_EQ(half.width, 2u);
        ASSERT_EQ(half.height, 1u);
        EXPECT_LT(half.pixels[0].x, half.pixels[1].x);
        EXPECT_NEAR(half.pixels[1].x, 1.0f, 0.05f);
    }
}

}  // namespace cooktest
