#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "Base/Job.h"
#include "Base/Kernels/ColorCorrection.h"
#include "Base/Kernels/KernelSupport.h"
#include "Base/Kernels/LightKernels.h"
#include "Base/Math/Geometry.h"

namespace {

// ---------------------------------------------------------------- colour correction

struct Table {
    ColorCorrectionSettings settings;
    std::vector<float> gains;
    std::vector<std::vector<uint8>> layers;
    std::vector<uint8> out;

    explicit Table(uint32 n) {
        settings.mSize = n;
        gains.assign(n, 1.0f);
    }
    int32 Run(KernelPath path) {
        const uint32 n = settings.mSize;
        settings.mLayerCount = uint32(layers.size());
        std::vector<uint8> block(ColorCorrectionSettingsBytes(settings.mLayerCount));
        WriteColorCorrectionSettings(settings, block.data());
        std::vector<const void*> in = {block.data(), gains.data()};
        std::vector<uint32> sizes = {uint32(block.size()), uint32(gains.size() * 4)};
        for (const auto& layer : layers) {
            in.push_back(layer.data());
            sizes.push_back(uint32(layer.size()));
        }
        out.assign(size_t(n) * n * n * 4, 0xCD);
        void* outPtr = out.data();
        uint32 outSize = uint32(out.size());
        return RunApplyColorCorrection(1, &outPtr, &outSize, uint32(in.size()), in.data(), sizes.data(), 0, nullptr,
                                       path);
    }
    const uint8* Texel(uint32 r, uint32 g, uint32 b) const {
        const uint32 n = settings.mSize;
        return &out[((size_t(b) * n + g) * n + r) * 4];
    }
};

class ColorCorrectionPaths : public ::testing::TestWithParam<KernelPath> {};

TEST_P(ColorCorrectionPaths, IdentityCubeCorners) {
    Table t(2);
    ASSERT_EQ(t.Run(GetParam()), 0);
    struct Corner {
        uint32 r, g, b;
        uint8 want[4];  // blue, green, red, alpha (alpha = truncate(luma * 255 + 0.5))
    };
    const Corner corners[] = {
        {0, 0, 0, {0, 0, 0, 0}},         {1, 0, 0, {0, 0, 255, 54}},      {0, 1, 0, {0, 255, 0, 182}},
        {0, 0, 1, {255, 0, 0, 18}},      {1, 1, 0, {0, 255, 255, 237}},   {1, 0, 1, {255, 0, 255, 73}},
        {0, 1, 1, {255, 255, 0, 201}},   {1, 1, 1, {255, 255, 255, 255}},
    };
    for (const Corner& c : corners)
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(t.Texel(c.r, c.g, c.b)[k], c.want[k]) << c.r << c.g << c.b << " byte " << k;
}

TEST_P(ColorCorrectionPaths, SettingsShapeTheTable) {
    struct Case {
        const char* name;
        float desaturation;
        float offsetRed;
        float gain;
        int layerWeight;  // -1: no layer
        uint32 r, g, b;
        uint8 want[4];
    };
    const Case cases[] = {
        // Grey: every channel becomes the luma of the colour.
        {"full desaturation", 1.0f, 0.0f, 1.0f, -1, 1, 0, 0, {54, 54, 54, 54}},
        {"full desaturation of cyan", 1.0f, 0.0f, 1.0f, -1, 0, 1, 1, {201, 201, 201, 201}},
        {"offset subtracted before alpha", 0.0f, 0.5f, 1.0f, -1, 1, 0, 0, {0, 0, 128, 27}},
        {"gain scales", 0.0f, 0.0f, 0.5f, -1, 1, 1, 1, {128, 128, 128, 128}},
        // The layer's texel (10, 20, 30, 40) replaces the identity colour.
        {"layer of weight 1", 0.0f, 0.0f, 1.0f, 1, 1, 1, 0, {10, 20, 30, 21}},
        {"layer before gains", 0.0f, 0.0f, 0.5f, 1, 0, 0, 0, {5, 10, 15, 11}},
        {"layer of weight 0 keeps the identity", 0.0f, 0.0f, 1.0f, 0, 1, 0, 0, {0, 0, 255, 54}},
    };
    for (const Case& c : cases) {
        Table t(2);
        t.settings.mDesaturation = c.desaturation;
        t.settings.mOffset[0] = c.offsetRed;
        for (float& g : t.gains) g = c.gain;
        if (c.layerWeight >= 0) {
            std::vector<uint8> layer;
            for (int i = 0; i < 8; ++i) layer.insert(layer.end(), {10, 20, 30, 40});
            t.layers.push_back(layer);
            t.settings.mWeights[0] = float(c.layerWeight);
        }
        ASSERT_EQ(t.Run(GetParam()), 0) << c.name;
        for (int k = 0; k < 4; ++k) EXPECT_EQ(t.Texel(c.r, c.g, c.b)[k], c.want[k]) << c.name << " byte " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(Kernel, ColorCorrectionPaths, ::testing::Values(KernelPath::kPlain, KernelPath::kSimd),
                         [](const auto& info) { return info.param == KernelPath::kSimd ? "Simd" : "Plain"; });

TEST(ColorCorrection, SimdMatchesPlainOnRandomSettings) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (uint32 n : {2u, 3u, 5u, 8u, 17u, 32u, 33u}) {
        Table t(n);
        for (float& g : t.gains) g = unit(rng) * 1.5f;
        for (int k = 0; k < 3; ++k) {
            t.settings.mTint[k] = unit(rng);
            t.settings.mOffset[k] = unit(rng) * 0.2f - 0.1f;
        }
        t.settings.mDesaturation = unit(rng);
        const uint32 layerCount = n % 4;
        for (uint32 i = 0; i < layerCount; ++i) {
            std::vector<uint8> layer(size_t(n) * n * n * 4);
            for (uint8& b : layer) b = uint8(rng());
            t.layers.push_back(layer);
            t.settings.mWeights[i] = unit(rng);
        }
        ASSERT_EQ(t.Run(KernelPath::kPlain), 0);
        const std::vector<uint8> plain = t.out;
        ASSERT_EQ(t.Run(KernelPath::kSimd), 0);
        EXPECT_EQ(plain, t.out) << "size " << n;
    }
}

TEST(ColorCorrection, RefusesBadBuffers) {
    {
        Table t(1);  // no grid step
        EXPECT_EQ(t.Run(KernelPath::kSimd), -1);
    }
    {
        Table t(4);
        t.gains.resize(3);  // short gain table
        EXPECT_EQ(t.Run(KernelPath::kSimd), -1);
    }
    {
        Table t(4);
        t.layers.push_back(std::vector<uint8>(4 * 4 * 4 * 4 - 1));  // short layer
        EXPECT_EQ(t.Run(KernelPath::kSimd), -1);
        EXPECT_EQ(t.out[0], 0xCD) << "nothing written";
    }
    {
        uint8 block[ColorCorrectionSettingsBytes(9)] = {};
        StoreLE32(block + 80, 9);  // more layers than supported
        StoreLE32(block + 84, 2);
        ColorCorrectionSettings s;
        EXPECT_FALSE(ReadColorCorrectionSettings(block, sizeof(block), s));
        StoreLE32(block + 80, 2);
        EXPECT_FALSE(ReadColorCorrectionSettings(block, ColorCorrectionSettingsBytes(2) - 1, s));
        EXPECT_TRUE(ReadColorCorrectionSettings(block, ColorCorrectionSettingsBytes(2), s));
    }
}

TEST(ColorCorrection, SettingsBlockLayout) {
    ColorCorrectionSettings s;
    s.mTint[0] = 0.25f;
    s.mOffset[2] = 0.5f;
    s.mDesaturation = 0.75f;
    s.mLayerCount = 2;
    s.mSize = 16;
    s.mWeights[1] = 2.0f;
    uint8 block[ColorCorrectionSettingsBytes(2)];
    WriteColorCorrectionSettings(s, block);
    EXPECT_EQ(LoadLEFloat(block + 0), 0.25f);
    EXPECT_EQ(LoadLEFloat(block + 56), 0.5f);
    EXPECT_EQ(LoadLEFloat(block + 64), 0.75f);
    EXPECT_EQ(LoadLE32(block + 80), 2u);
    EXPECT_EQ(LoadLE32(block + 84), 16u);
    EXPECT_EQ(LoadLEFloat(block + 92), 2.0f);
    ColorCorrectionSettings back;
    ASSERT_TRUE(ReadColorCorrectionSettings(block, sizeof(block), back));
    EXPECT_EQ(back.mWeights[1], 2.0f);
    EXPECT_EQ(back.mSize, 16u);
}

// ---------------------------------------------------------------- light pre-visibility

// Builds a command stream.
struct Stream {
    std::vector<uint8> bytes;
    uint32 commands = 0;

    explicit Stream(uint32 entries) {
        bytes.assign(kLightPreVisHeaderBytes + entries * kLightPreVisEntryBytes, 0);
        StoreLE32(bytes.data() + 4, entries);
        for (uint32 i = 0; i < bytes.size() - kLightPreVisHeaderBytes; ++i) bytes[kLightPreVisHeaderBytes + i] = uint8(i);
        bytes[16] = 0x16;  // marks for the visibility computation
        bytes[32] = 0x32;
    }
    void Put(float f) {
        const size_t at = bytes.size();
        bytes.resize(at + 4);
        StoreLEFloat(bytes.data() + at, f);
    }
    void PutWord(uint32 w) {
        const size_t at = bytes.size();
        bytes.resize(at + 4);
        StoreLE32(bytes.data() + at, w);
    }
    // A unit box [0, 1]^3 with the given planes (nx, ny, nz, d).
    void Command(uint32 type, std::vector<Plane> planes, uint32 split = 0) {
        PutWord(type);
        PutWord(split);
        PutWord(uint32(planes.size()) - split);
        PutWord(0);
        for (float f : {0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f}) Put(f);
        for (const Plane& p : planes)
            for (int k = 0; k < 4; ++k) Put(p.v[k]);
        StoreLE32(bytes.data(), ++commands);
    }
};

struct LightKernelsSeen {
    uint32 calls = 0;
    uint32 planeCount = 0;
    uint32 entryCount = 0;
    uint32 maxResults = 0;
    bool header16 = false, header32 = false, entriesOk = false, aligned = false;
    uint32 answer = 0;
};
LightKernelsSeen gLightKernelsSeen;

uint32 FakeVisibility(uint8* results, uint32 maxResults, uint8* recordFrom16, const Plane* planes, uint32 planeCount,
                      const Box& bounds, const uint8* headerFrom16, const uint8* entries, uint32 entryCount,
                      const uint8* headerFrom32) {
    ++gLightKernelsSeen.calls;
    gLightKernelsSeen.planeCount = planeCount;
    gLightKernelsSeen.entryCount = entryCount;
    gLightKernelsSeen.maxResults = maxResults;
    gLightKernelsSeen.header16 = headerFrom16 && headerFrom16[0] == 0x16;
    gLightKernelsSeen.header32 = headerFrom32 && headerFrom32[0] == 0x32;
    gLightKernelsSeen.entriesOk = entryCount == 0 || (entries && entries[1] == 1);
    gLightKernelsSeen.aligned = (reinterpret_cast<uintptr>(planes) & 15) == 0;
    const uint32 n = gLightKernelsSeen.answer < maxResults ? gLightKernelsSeen.answer : maxResults;
    for (uint32 i = 0; i < n * kLightPreVisRecordBytes; ++i) results[i] = uint8(0xA0 + i / 16);
    recordFrom16[0] = 0x77;
    return gLightKernelsSeen.answer;
}

class LightPreVis : public ::testing::Test {
protected:
    void SetUp() override {
        gLightKernelsSeen = LightKernelsSeen();
        SetLightVisibilityFunction(&FakeVisibility);
    }
    void TearDown() override { SetLightVisibilityFunction(nullptr); }

    // Runs the kernel on the stream (copied `shift` bytes into a buffer).
    int32 RunStream(const Stream& s, std::vector<uint8>& out, size_t shift = 0) {
        std::vector<uint8> storage(s.bytes.size() + 32);
        uint8* base = reinterpret_cast<uint8*>((reinterpret_cast<uintptr>(storage.data()) + 15) & ~uintptr(15));
        std::memcpy(base + shift, s.bytes.data(), s.bytes.size());
        const void* in = base + shift;
        const uint32 inSize = uint32(s.bytes.size());
        void* outPtr = out.data();
        uint32 outSize = uint32(out.size());
        return KernelLightPreVis(1, &outPtr, &outSize, 1, &in, &inSize, 0, nullptr);
    }
};

TEST_F(LightPreVis, VolumeCommands) {
    struct Case {
        const char* name;
        std::vector<Plane> planes;
        uint32 want;
    };
    const Case cases[] = {
        {"no planes", {}, kLightRecordVisible},
        {"box on the wrong side of a plane", {Plane(1, 0, 0, 2)}, kLightRecordHidden},
        {"plane cuts the box", {Plane(1, 0, 0, 0.5f)}, kLightRecordVisible},
        {"planes that leave nothing", {Plane(1, 0, 0, 0.6f), Plane(-1, 0, 0, -0.4f)}, kLightRecordHidden},
        {"slab inside the box", {Plane(0, 1, 0, 0.4f), Plane(0, -1, 0, -0.6f)}, kLightRecordVisible},
    };
    for (const Case& c : cases) {
        Stream s(0);
        s.Command(kLightCommandVolume, c.planes, uint32(c.planes.size()) / 2);
        std::vector<uint8> out(64, 0xEE);
        EXPECT_EQ(RunStream(s, out), 16) << c.name;
        EXPECT_EQ(LoadLE32(out.data()), c.want) << c.name;
        EXPECT_EQ(out[16], 0xEE) << c.name;
    }
}

TEST_F(LightPreVis, ResultCommands) {
    Stream s(3);
    s.Command(kLightCommandResults, {Plane(1, 0, 0, 0), Plane(0, 1, 0, 0)}, 1);
    s.Command(kLightCommandVolume, {Plane(1, 0, 0, 2)});
    s.Command(kLightCommandResults, {Plane(1, 0, 0, 0)});
    std::vector<uint8> out(1024, 0xEE);

    gLightKernelsSeen.answer = 2;
    // Record {3, 2} + 2 results, then the hidden volume, then {3, 2} + 2 again.
    ASSERT_EQ(RunStream(s, out), 48 + 32 + 16 + 48 + 32);
    EXPECT_EQ(LoadLE32(out.data()), kLightRecordResults);
    EXPECT_EQ(LoadLE32(out.data() + 4), 2u);
    EXPECT_EQ(out[16], 0x77);
    EXPECT_EQ(out[48], 0xA0);
    EXPECT_EQ(out[64], 0xA1);
    EXPECT_EQ(LoadLE32(out.data() + 80), kLightRecordHidden);
    EXPECT_EQ(LoadLE32(out.data() + 96), kLightRecordResults);
    EXPECT_EQ(gLightKernelsSeen.calls, 2u);
    EXPECT_EQ(gLightKernelsSeen.planeCount, 1u);
    EXPECT_EQ(gLightKernelsSeen.entryCount, 3u);
    EXPECT_EQ(gLightKernelsSeen.maxResults, kLightPreVisMaxResults);
    EXPECT_TRUE(gLightKernelsSeen.header16);
    EXPECT_TRUE(gLightKernelsSeen.header32) << "the header from byte 32 is handed over when E > 1";
    EXPECT_TRUE(gLightKernelsSeen.entriesOk);

    // No results: the 16-byte record 1.
    gLightKernelsSeen.answer = 0;
    ASSERT_EQ(RunStream(s, out), 16 + 16 + 16);
    EXPECT_EQ(LoadLE32(out.data()), kLightRecordHidden);

    // Without a visibility computation the same.
    SetLightVisibilityFunction(nullptr);
    gLightKernelsSeen.answer = 5;
    ASSERT_EQ(RunStream(s, out), 16 + 16 + 16);
    EXPECT_EQ(gLightKernelsSeen.calls, 4u);
}

TEST_F(LightPreVis, HeaderFrom32OnlyWithSeveralEntries) {
    Stream s(1);
    s.Command(kLightCommandResults, {});
    std::vector<uint8> out(1024);
    gLightKernelsSeen.answer = 1;
    ASSERT_EQ(RunStream(s, out), 48 + 16);
    EXPECT_FALSE(gLightKernelsSeen.header32);
}

TEST_F(LightPreVis, BoundedWalks) {
    Stream s(2);
    s.Command(kLightCommandVolume, {Plane(1, 0, 0, 2)});
    s.Command(kLightCommandVolume, {});
    std::vector<uint8> out(64, 0xEE);

    // Zero commands leave the output untouched.
    Stream empty(2);
    EXPECT_EQ(RunStream(empty, out), 0);
    EXPECT_EQ(out[0], 0xEE);

    // A count beyond the stream stops at its end.
    Stream longer = s;
    StoreLE32(longer.bytes.data(), 50);
    EXPECT_EQ(RunStream(longer, out), 32);

    // A truncated last command is not read.
    Stream cut = s;
    cut.bytes.resize(cut.bytes.size() - 4);
    std::vector<uint8> out2(64, 0xEE);
    EXPECT_EQ(RunStream(cut, out2), 16);
    EXPECT_EQ(out2[16], 0xEE);

    // An unknown type ends the walk.
    Stream odd(0);
    odd.Command(9, {});
    odd.Command(kLightCommandVolume, {});
    EXPECT_EQ(RunStream(odd, out), 0);

    // An output with room for one record gets one.
    std::vector<uint8> small(20, 0xEE);
    EXPECT_EQ(RunStream(s, small), 16);
    EXPECT_EQ(small[16], 0xEE);

    // A result command in a small output is offered only what fits.
    Stream r(0);
    r.Command(kLightCommandResults, {});
    gLightKernelsSeen.answer = 32;
    std::vector<uint8> room(48 + 3 * 16);
    EXPECT_EQ(RunStream(r, room), 48 + 3 * 16);
    EXPECT_EQ(gLightKernelsSeen.maxResults, 3u);
    EXPECT_EQ(LoadLE32(room.data() + 4), 3u);
}

TEST_F(LightPreVis, UnalignedStreamsGiveTheSameRecords) {
    Stream s(1);
    s.Command(kLightCommandVolume, {Plane(1, 0, 0, 2)});
    s.Command(kLightCommandVolume, {Plane(1, 0, 0, 0.5f)});
    s.Command(kLightCommandResults, {Plane(1, 0, 0, 0.5f)});
    gLightKernelsSeen.answer = 1;
    std::vector<uint8> aligned(256, 0), shifted(256, 0);
    ASSERT_EQ(RunStream(s, aligned, 0), 16 + 16 + 64);
    ASSERT_EQ(RunStream(s, shifted, 4), 16 + 16 + 64);
    EXPECT_TRUE(gLightKernelsSeen.aligned) << "planes handed over 16-byte aligned";
    EXPECT_EQ(aligned, shifted);
}

TEST_F(LightPreVis, JobSystemMatchesDirectCall) {
    RegisterJobKernels();
    const JobType* type = FindJobType("LightPreVis");
    ASSERT_NE(type, nullptr);
    Stream s(2);
    for (int i = 0; i < 20; ++i) s.Command(kLightCommandVolume, {Plane(1, 0, 0, float(i) * 0.1f)});
    s.Command(kLightCommandResults, {Plane(0, 1, 0, 0.5f)});
    gLightKernelsSeen.answer = 4;
    std::vector<uint8> direct(1024, 0);
    const int32 written = RunStream(s, direct);
    ASSERT_GT(written, 0);

    std::vector<uint8> viaJob(1024, 0);
    JobMgr* mgr = CreateJobMgr(3);
    ASSERT_NE(mgr, nullptr);
    JobCounter* counter = mgr->AllocCounter();
    mgr->SubmitOne(counter, type, viaJob.data(), uint32(viaJob.size()), s.bytes.data(), uint32(s.bytes.size()));
    mgr->Wait(counter);
    DestroyJobMgr(mgr);
    EXPECT_EQ(direct, viaJob);
}

TEST(ColorCorrection, JobSystemMatchesDirectCall) {
    RegisterJobKernels();
    const JobType* type = FindJobType("ApplyColorCorrection");
    ASSERT_NE(type, nullptr);
    Table t(16);
    t.settings.mDesaturation = 0.3f;
    t.settings.mTint[1] = 0.5f;
    ASSERT_EQ(t.Run(KernelPath::kSimd), 0);
    const std::vector<uint8> direct = t.out;

    std::vector<uint8> block(ColorCorrectionSettingsBytes(0));
    WriteColorCorrectionSettings(t.settings, block.data());
    const void* in[2] = {block.data(), t.gains.data()};
    const uint32 inSizes[2] = {uint32(block.size()), uint32(t.gains.size() * 4)};
    std::vector<uint8> out(direct.size());
    void* outPtr = out.data();
    uint32 outSize = uint32(out.size());
    EXPECT_EQ(RunJobNow(type, 1, &outPtr, &outSize, 2, in, inSizes, 0, nullptr), 0);
    EXPECT_EQ(out, direct);

    std::vector<uint8> queued(direct.size());
    void* queuedPtr = queued.data();
    JobMgr* mgr = CreateJobMgr(2);
    ASSERT_NE(mgr, nullptr);
    JobCounter* counter = mgr->AllocCounter();
    mgr->Submit(counter, type, 1, &queuedPtr, &outSize, 2, in, inSizes, 0, nullptr);
    mgr->Wait(counter);
    DestroyJobMgr(mgr);
    EXPECT_EQ(queued, direct);
}

}  // namespace
