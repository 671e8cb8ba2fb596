// Video textures: options and defaults, the cooked entry made from the
// video file (header and bytes), streamed videos that keep no bytes, an
// entry cooked with another streaming choice, and a damaged byte count.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "App/System/CmdLine.h"
#include "Base/ByteBuffer.h"
#include "Base/Log.h"
#include "graphics/resources/textures/TextureTypes.h"
#include "resources/PackageFile.h"
#include "support/CachedResourceTest.h"
#include "support/FileEnvironment.h"
#include "support/PackageTypesEnvironment.h"
#include "support/TempFolder.h"
#include "types/ByteArrayArchive.h"
#include "types/ObjectTypeRegistry.h"
#include "types/PropertyTextWriter.h"
#include "types/TypeList.h"

namespace {


// The bytes of the test videos (the player reads them; here they are only
// carried).
std::string VideoFileBytes(const char* seed, size_t size) {
    std::string bytes;
    for (size_t i = 0; i < size; ++i) bytes.push_back(char(seed[i % std::strlen(seed)] ^ char(i * 7)));
    return bytes;
}

class VideoEnvironment : public PackageTypesEnvironment {
    void WriteContent(TempFolder& root) override {
        root.Write("Videos/Intro.bik", VideoFileBytes("intro", 1000));
        root.Write("Videos/Menu_slow.bik", VideoFileBytes("menu", 333));
        root.Write("Videos/Stream.bik", VideoFileBytes("stream", 50));
        // Intro and Menu are held in memory; Stream keeps the default
        // (streamed from its file).
        root.Write("Videos/!index.npkg",
                   "[Intro.bik,/NE/Types/GraphicsRes/VideoTexture]\nEnableStreaming=0\nLoop=0\n"
                   "[Menu_slow.bik,/NE/Types/GraphicsRes/VideoTextureSlow]\nEnableStreaming=0\n");
    }
    void AddTypes(TypeList& list) override { AddTextureTypes(list); }
    // Reading the packages opened the content cache; each test opens its own
    // over a fake store.
    void AfterInit() override { ShutdownCache(); }
};
[[maybe_unused]] ::testing::Environment* const gVideoEnvironment = AddFileEnvironment(new VideoEnvironment);

using VideoTextureTest = CachedResourceTest;

// Where the class's own header (the bytes given) sits in a stored header
// stream (after the resource manager's source list and property text);
// npos when it is not there.
size_t FindOwnVideoHeader(const std::vector<uint8>& stored, std::initializer_list<uint8> own) {
    const std::vector<uint8> bytes(own);
    auto it = std::search(stored.begin(), stored.end(), bytes.begin(), bytes.end());
    return it == stored.end() ? std::string::npos : size_t(it - stored.begin());
}

TEST_F(VideoTextureTest, HeldVideosCookTheirFileAndLoadItBackFromTheCache) {
    struct Case {
        const char* path;
        std::string bytes;
        int32 priority;
    };
    const Case cases[] = {{"/Videos/Intro.bik", VideoFileBytes("intro", 1000), 80},
                          {"/Videos/Menu_slow.bik", VideoFileBytes("menu", 333), 81}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        VideoTexture* video = Loaded<VideoTexture>(c.path);
        ASSERT_NE(video, nullptr);
        EXPECT_EQ(video->GetState(), kResourceLoaded);
        EXPECT_EQ(video->GetLoadPriority(), c.priority);
        ASSERT_EQ(video->GetDataSize(), c.bytes.size());
        ASSERT_NE(video->GetData(), nullptr);
        EXPECT_EQ(std::memcmp(video->GetData(), c.bytes.data(), c.bytes.size()), 0);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(video->GetData()) % 16, 0u);
        for (int32 platform : {0, 2, 5, 8}) EXPECT_EQ(video->GetDataMemorySize(platform), c.bytes.size());

        // Header: version 7, not streamed, the byte count; body: the bytes.
        const uint32 size = uint32(c.bytes.size());
        std::vector<uint8>* header = Stored(c.path, kStreamHeader);
        ASSERT_NE(header, nullptr);
        EXPECT_NE(FindOwnVideoHeader(*header, {7, 0, 0, 0, 0, uint8(size), uint8(size >> 8), 0, 0}), std::string::npos);
        std::vector<uint8>* body = Stored(c.path, kStreamBody);
        ASSERT_NE(body, nullptr);
        EXPECT_EQ(std::string(body->begin(), body->end()), c.bytes);
    }
    EXPECT_FALSE(Loaded<VideoTexture>("/Videos/Intro.bik")->IsLooping());

    // A second run reads the entries and cooks nothing.
    Restart();
    VideoTexture* again = Loaded<VideoTexture>("/Videos/Intro.bik");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->GetDataSize(), 1000u);
    EXPECT_EQ(GetResourceLoadCounters().mCooks, 0u);

    // Released data leaves nothing held.
    again->ReleaseData();
    EXPECT_EQ(again->GetData(), nullptr);
}

TEST_F(VideoTextureTest, StreamedVideosKeepNoBytes) {
    VideoTexture* video = Loaded<VideoTexture>("/Videos/Stream.bik");
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(video->GetState(), kResourceLoaded);
    EXPECT_EQ(video->GetDataSize(), 0u);
    EXPECT_EQ(video->GetData(), nullptr);
    std::vector<uint8>* header = Stored("/Videos/Stream.bik", kStreamHeader);
    ASSERT_NE(header, nullptr);
    EXPECT_NE(FindOwnVideoHeader(*header, {7, 0, 0, 0, 1}), std::string::npos);
}

int32 ReadVideoHeader(VideoTexture& video, const std::vector<uint8>& bytes, bool* answer) {
    ByteArrayReader reader;
    reader.SetBuffer(bytes.data(), bytes.size());
    *answer = video.SerializeCacheHeader(reader);
    return reader.GetError();
}

TEST_F(VideoTextureTest, HeadersOfAnotherStreamingChoiceOrVersionAreOutdated) {
    struct Case {
        const char* what;
        bool streaming;
        std::vector<uint8> bytes;
        int32 error;
        uint32 dataSize;
    };
    const Case cases[] = {
        {"held, as cooked", false, {7, 0, 0, 0, 0, 0x10, 0, 0, 0}, kArchiveOk, 16},
        {"streamed, as cooked", true, {7, 0, 0, 0, 1}, kArchiveOk, 0},
        {"cooked streamed, now held", false, {7, 0, 0, 0, 1}, kArchiveOutdated, 0},
        {"cooked held, now streamed", true, {7, 0, 0, 0, 0, 0x10, 0, 0, 0}, kArchiveOutdated, 0},
        {"another version", false, {6, 0, 0, 0, 0, 0x10, 0, 0, 0}, kArchiveOutdated, 0},
        {"count cut short", false, {7, 0, 0, 0, 0, 0x10}, kArchiveTruncated, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SmartPtr<VideoTexture> video = NewObject<VideoTexture>(VideoTexture::GetTypeDesc());
        video->mEnableStreaming = c.streaming;
        bool answer = false;
        EXPECT_EQ(ReadVideoHeader(*video, c.bytes, &answer), c.error);
        EXPECT_EQ(answer, c.error == kArchiveOk);
        if (c.error == kArchiveOk) {
            EXPECT_EQ(video->GetDataSize(), c.dataSize);
        }
    }
}

TEST_F(VideoTextureTest, AByteCountPastTheBodyIsRefusedWithAMessageAndTheEntryRebuilt) {
    ASSERT_NE(Loaded<VideoTexture>("/Videos/Intro.bik"), nullptr);
    std::vector<uint8>* header = Stored("/Videos/Intro.bik", kStreamHeader);
    ASSERT_NE(header, nullptr);
    const size_t own = FindOwnVideoHeader(*header, {7, 0, 0, 0, 0, 0xE8, 0x03, 0, 0});
    ASSERT_NE(own, std::string::npos);
    // The count now promises nearly 4 GiB.
    (*header)[own + 5] = 0xF0;
    (*header)[own + 6] = (*header)[own + 7] = (*header)[own + 8] = 0xFF;
    Restart();
    LogCaptureList log;
    VideoTexture* video = nullptr;
    {
        ScopedLogCapture capture(&log);
        video = Loaded<VideoTexture>("/Videos/Intro.bik");
    }
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(video->GetState(), kResourceLoaded);
    EXPECT_EQ(video->GetDataSize(), 1000u) << "cooked again from the file";
    bool named = false;
    for (const String& line : log) named |= std::strstr(line.CStr(), "promises") != nullptr;
    EXPECT_TRUE(named) << (log.IsEmpty() ? "(no log)" : log[0].CStr());
    EXPECT_NE(FindOwnVideoHeader(*Stored("/Videos/Intro.bik", kStreamHeader), {7, 0, 0, 0, 0, 0xE8, 0x03, 0, 0}),
              std::string::npos);
}

TEST(VideoTextureOptions, DefaultsAndTheStoredOptions) {
    SmartPtr<VideoTexture> video = NewObject<VideoTexture>(VideoTexture::GetTypeDesc());
    EXPECT_TRUE(video->IsAutoPlay());
    EXPECT_TRUE(video->IsLooping());
    EXPECT_FALSE(video->IsAudioEnabled());
    EXPECT_TRUE(video->IsMuteGameAudio());
    EXPECT_FALSE(video->IsPauseOnLastFrame());
    EXPECT_TRUE(video->IsAllowSkip());
    EXPECT_FALSE(video->IsGrayscale());
    EXPECT_FLOAT_EQ(video->GetAutoStopDelay(), 60.0f);
    EXPECT_EQ(video->GetFrameRateOverride(), 0u);
    EXPECT_EQ(video->mVolumeType, VT_EFFECTS);
    EXPECT_EQ(video->mColorSpace, CS_LINEAR);
    EXPECT_EQ(video->GetVersion(), 7u);
    video->SetAllowPlayDuringPause(true);
    EXPECT_TRUE(video->IsAllowPlayDuringPause());

    PropertyTextWriter writer(PTF_WRITE_ALL);
    writer.Begin();
    video->SerializeProperties(writer);
    writer.Finish();
    const std::string text(writer.GetText().CStr(), writer.GetText().Length());
    // The texture's options come first, then the video's in their order.
    const char* const order[] = {"EnableStreaming=", "AutoPlay=", "Loop=", "EnableAudio=", "AutoStopDelay=",
                                 "FrameRateOverride=", "MuteGameAudio=", "PauseOnLastFrame=", "Grayscale=",
                                 "AllowSkip=", "AllowPlayDuringPause=", "Localized=", "VolumeType=VT_EFFECTS"};
    size_t at = 0;
    for (const char* name : order) {
        SCOPED_TRACE(name);
        const size_t found = text.find(name, at);
        ASSERT_NE(found, std::string::npos) << text;
        at = found;
    }
}

}  // namespace
