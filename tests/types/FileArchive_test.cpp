// File archive and platform byte-order archive.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/Math/MathTypes.h"
#include "support/TempFolder.h"
#include "types/FileArchive.h"
#include "types/PlatformArchive.h"

namespace {


// A platform archive that records the bytes handed to it while saving and
// replays a given run while loading, so the base's ordering is seen directly.
class RecordingArchive : public PlatformArchive {
public:
    RecordingArchive(int32 platform, int32 mode) {
        mPlatform = platform;
        mMode = mode;
    }
    Archive& SerializeBytes(void* data, uint32 size) override {
        const uint8* b = static_cast<const uint8*>(data);
        if (mMode != kArchiveLoad) {
            mOut.insert(mOut.end(), b, b + size);
            return *this;
        }
        if (mIn.size() - mPos < size) {
            Fail(kArchiveTruncated);
            ++mRefusedReads;
            return *this;
        }
        std::copy(mIn.begin() + mPos, mIn.begin() + mPos + size, static_cast<uint8*>(data));
        mPos += size;
        return *this;
    }
    std::vector<uint8> mOut;
    std::vector<uint8> mIn;
    size_t mPos = 0;
};

TEST(PlatformArchive, MultiByteValuesFollowThePlatformsByteOrder) {
    const struct {
        int32 platform;
        std::vector<uint8> u16, u32, u64;
    } cases[] = {
        {0, {0x34, 0x12}, {0x04, 0x03, 0x02, 0x01}, {8, 7, 6, 5, 4, 3, 2, 1}},
        {1, {0x12, 0x34}, {0x01, 0x02, 0x03, 0x04}, {1, 2, 3, 4, 5, 6, 7, 8}},
        {2, {0x12, 0x34}, {0x01, 0x02, 0x03, 0x04}, {1, 2, 3, 4, 5, 6, 7, 8}},
        {5, {0x34, 0x12}, {0x04, 0x03, 0x02, 0x01}, {8, 7, 6, 5, 4, 3, 2, 1}},
        {PlatformArchive::kNoPlatform, {0x34, 0x12}, {0x04, 0x03, 0x02, 0x01}, {8, 7, 6, 5, 4, 3, 2, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.platform);
        RecordingArchive out(c.platform, kArchiveSave);
        uint16 a = 0x1234;
        uint32 b = 0x01020304;
        uint64 d = 0x0102030405060708ull;
        out.SerializeUInt16(a);
        EXPECT_EQ(out.mOut, c.u16);
        out.mOut.clear();
        out.SerializeUInt32(b);
        EXPECT_EQ(out.mOut, c.u32);
        out.mOut.clear();
        out.SerializeUInt64(d);
        EXPECT_EQ(out.mOut, c.u64);

        // The same bytes load back into the same values, signed and float too.
        RecordingArchive save(c.platform, kArchiveSave);
        int16 s16 = -2;
        int32 s32 = -70000;
        int64 s64 = -5000000000ll;
        float f = 1.5f;
        save.SerializeInt16(s16).SerializeInt32(s32).SerializeInt64(s64).SerializeFloat(f).SerializeUInt32(b);
        RecordingArchive load(c.platform, kArchiveLoad);
        load.mIn = save.mOut;
        int16 l16 = 0;
        int32 l32 = 0;
        int64 l64 = 0;
        float lf = 0;
        uint32 lb = 0;
        load.SerializeInt16(l16).SerializeInt32(l32).SerializeInt64(l64).SerializeFloat(lf).SerializeUInt32(lb);
        EXPECT_EQ(l16, s16);
        EXPECT_EQ(l32, s32);
        EXPECT_EQ(l64, s64);
        EXPECT_EQ(lf, f);
        EXPECT_EQ(lb, b);
        EXPECT_EQ(load.GetError(), kArchiveOk);
    }
}

TEST(PlatformArchive, ColoursGoOutInThePlatformsByteOrder) {
    const struct {
        int32 platform;
        std::vector<uint8> bytes;
    } cases[] = {{0, {1, 2, 3, 4}}, {1, {4, 3, 2, 1}}, {2, {3, 2, 1, 4}}, {7, {1, 2, 3, 4}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.platform);
        Color colour;
        colour.b = 1;
        colour.g = 2;
        colour.r = 3;
        colour.a = 4;
        RecordingArchive out(c.platform, kArchiveSave);
        out.SerializeColor(colour);
        EXPECT_EQ(out.mOut, c.bytes);
        RecordingArchive in(c.platform, kArchiveLoad);
        in.mIn = c.bytes;
        Color loaded;
        in.SerializeColor(loaded);
        EXPECT_EQ(loaded.b, 1);
        EXPECT_EQ(loaded.g, 2);
        EXPECT_EQ(loaded.r, 3);
        EXPECT_EQ(loaded.a, 4);
    }
}

TEST(PlatformArchive, OtherPassesAndShortReadsLeaveValuesAlone) {
    // Reference passes hand the value over unswapped, even for big-endian targets.
    RecordingArchive other(1, kArchiveOther);
    uint64 v = 0x0102030405060708ull;
    other.SerializeUInt64(v);
    EXPECT_EQ(other.mOut, (std::vector<uint8>{8, 7, 6, 5, 4, 3, 2, 1}));
    EXPECT_EQ(v, 0x0102030405060708ull);

    // 64-bit-as-32 members are not platform data.
    RecordingArchive save(2, kArchiveSave);
    uint64 wide = 7;
    int64 swide = -7;
    save.SerializeUInt64As32(wide).SerializeInt64As32(swide);
    EXPECT_TRUE(save.mOut.empty());

    // Short data: the member keeps its value, the colour too.
    RecordingArchive load(2, kArchiveLoad);
    load.mIn = {0x12, 0x34, 0x56};
    uint32 value = 99;
    load.SerializeUInt32(value);
    EXPECT_EQ(value, 99u);
    EXPECT_EQ(load.GetError(), kArchiveTruncated);
    RecordingArchive shortColour(1, kArchiveLoad);
    shortColour.mIn = {9, 9};
    Color c(10, 20, 30, 40);
    shortColour.SerializeColor(c);
    EXPECT_EQ(c.r, 10);
    EXPECT_EQ(c.a, 40);
}

class FileArchiveTest : public ::testing::Test {
protected:
    TempFolder mFolder;
};

TEST_F(FileArchiveTest, ReverseBytesWritesValuesBigEndianAndReadsThemBack) {
    const String path = mFolder.Str("rev.bin");
    {
        FileArchive out;
        ASSERT_TRUE(out.Open(path, kArchiveSave, 1));
        uint32 v = 0x01020304;
        uint16 h = 0xA1B2;
        String text("abc");
        out.SerializeUInt32(v).SerializeUInt16(h).SerializeString(text);
        EXPECT_EQ(out.GetPosition(), 4 + 2 + 4 + 3);
        EXPECT_EQ(out.GetError(), kArchiveOk);
    }
    // The string's characters were handed over in one call: reversed whole.
    EXPECT_EQ(mFolder.Read("rev.bin"), std::string("\x01\x02\x03\x04\xA1\xB2\x00\x00\x00\x03" "cba", 13));
    FileArchive in;
    ASSERT_TRUE(in.Open(path, kArchiveLoad, 1));
    uint32 v = 0;
    uint16 h = 0;
    String text;
    in.SerializeUInt32(v).SerializeUInt16(h).SerializeString(text);
    EXPECT_EQ(v, 0x01020304u);
    EXPECT_EQ(h, 0xA1B2);
    EXPECT_STREQ(text.CStr(), "abc");
    EXPECT_EQ(in.GetError(), kArchiveOk);
}

TEST_F(FileArchiveTest, PlainFilesAreLittleEndianAndSeekable) {
    const String path = mFolder.Str("plain.bin");
    FileArchive out;
    ASSERT_TRUE(out.Open(path, kArchiveSave, 0));
    uint32 a = 0x11223344, b = 0x55667788;
    out.SerializeUInt32(a).SerializeUInt32(b);
    out.Close();
    EXPECT_EQ(out.GetMode(), kArchiveNone);
    EXPECT_FALSE(out.IsOpen());
    EXPECT_EQ(out.GetPosition(), -1);
    EXPECT_EQ(mFolder.Read("plain.bin"), std::string("\x44\x33\x22\x11\x88\x77\x66\x55", 8));

    FileArchive in;
    ASSERT_TRUE(in.Open(path, kArchiveLoad, 0));
    const struct {
        uint64 offset;
        int32 origin;
        uint32 expected;
    } seeks[] = {{4, 0, 0x55667788}, {8, 1, 0x11223344}, {0, 0, 0x11223344}};
    for (const auto& s : seeks) {
        SCOPED_TRACE(s.offset * 10 + s.origin);
        uint32 v = 0;
        ASSERT_TRUE(in.Seek(s.offset, s.origin));
        in.SerializeUInt32(v);
        EXPECT_EQ(v, s.expected);
    }
    // Origin 2 moves from the current position: after the first value, back to it.
    ASSERT_TRUE(in.Seek(0, 0));
    ASSERT_TRUE(in.Seek(4, 2));
    EXPECT_EQ(in.GetPosition(), 4);
}

TEST_F(FileArchiveTest, ShortReadSetsTruncatedAndKeepsTheValue) {
    mFolder.Write("short.bin", std::string("\x01\x02\x03\x04\x05\x06", 6));
    FileArchive in;
    ASSERT_TRUE(in.Open(mFolder.Str("short.bin"), kArchiveLoad, 0));
    uint32 first = 0, second = 77;
    in.SerializeUInt32(first);
    EXPECT_EQ(first, 0x04030201u);
    in.SerializeUInt32(second);  // only two bytes left
    EXPECT_EQ(second, 77u);
    EXPECT_EQ(in.GetError(), kArchiveTruncated);

    // A string length that runs past the end allocates nothing big and
    // delivers nothing.
    mFolder.Write("len.bin", std::string("\x00\x00\x10\x00xy", 6));
    FileArchive lengths;
    ASSERT_TRUE(lengths.Open(mFolder.Str("len.bin"), kArchiveLoad, 0));
    String text("keep");
    lengths.SerializeString(text);
    EXPECT_STREQ(text.CStr(), "keep");
    EXPECT_EQ(lengths.GetError(), kArchiveTruncated);
}

TEST_F(FileArchiveTest, OpenFailuresAndModes) {
    const struct {
        int32 mode;
        const char* file;
        bool opens;
        int32 modeAfter;
    } cases[] = {
        {kArchiveLoad, "missing.bin", false, kArchiveNone},
        {kArchiveOther, "any.bin", false, kArchiveOther},
        {kArchiveNone, "any.bin", false, kArchiveNone},
        {4, "any.bin", false, kArchiveNone},
        {-1, "any.bin", false, kArchiveNone},
        {kArchiveSave, "nofolder/x.bin", false, kArchiveNone},
        {kArchiveSave, "made.bin", true, kArchiveSave},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        FileArchive a;
        EXPECT_EQ(a.Open(mFolder.Str(c.file), c.mode, 0), c.opens);
        EXPECT_EQ(a.GetMode(), c.modeAfter);
        EXPECT_EQ(a.IsOpen(), c.opens);
        // Without a file every transfer does nothing.
        uint32 v = 5;
        a.SerializeUInt32(v);
        EXPECT_EQ(v, 5u);
        if (!c.opens) {
            EXPECT_FALSE(a.Seek(0, 0));
            EXPECT_EQ(a.GetPosition(), -1);
        }
    }
    EXPECT_FALSE(mFolder.Has("any.bin"));
}

TEST_F(FileArchiveTest, ReopeningClosesThePreviousFileAndClearsTheError) {
    mFolder.Write("a.bin", "A");
    mFolder.Write("b.bin", std::string("\x02\x00\x00\x00", 4));
    FileArchive in;
    ASSERT_TRUE(in.Open(mFolder.Str("a.bin"), kArchiveLoad, 0));
    uint32 v = 0;
    in.SerializeUInt32(v);
    EXPECT_EQ(in.GetError(), kArchiveTruncated);
    ASSERT_TRUE(in.Open(mFolder.Str("b.bin"), kArchiveLoad, 0));
    EXPECT_EQ(in.GetError(), kArchiveOk);
    in.SerializeUInt32(v);
    EXPECT_EQ(v, 2u);
    EXPECT_STREQ(in.mPath.CStr(), mFolder.Str("b.bin").CStr());
}

}  // namespace
