// Memory archive: round trips per platform, sizes, bounded reads.
#include <gtest/gtest.h>

#include <vector>

#include "Base/Math/MathTypes.h"
#include "types/MemoryArchive.h"

namespace {

// A record with one value of every kind the platform archive orders.
struct Sample {
    bool flag = false;
    int8 i8 = 0;
    uint8 u8 = 0;
    int16 i16 = 0;
    uint16 u16 = 0;
    int32 i32 = 0;
    uint32 u32 = 0;
    int64 i64 = 0;
    uint64 u64 = 0;
    float f = 0;
    float v[4] = {};
    Color colour;
    String text;
    Symbol name;

    void Serialize(Archive& a) {
        a.SerializeBool(flag).SerializeInt8(i8).SerializeUInt8(u8).SerializeInt16(i16).SerializeUInt16(u16);
        a.SerializeInt32(i32).SerializeUInt32(u32).SerializeInt64(i64).SerializeUInt64(u64).SerializeFloat(f);
        a.SerializeVector4(v[0], v[1], v[2], v[3]).SerializeColor(colour).SerializeString(text).SerializeSymbol(name);
    }
};

Sample Filled() {
    Sample s;
    s.flag = true;
    s.i8 = -5;
    s.u8 = 200;
    s.i16 = -12345;
    s.u16 = 0xBEEF;
    s.i32 = -123456789;
    s.u32 = 0xDEADBEEF;
    s.i64 = -1234567890123ll;
    s.u64 = 0xFEDCBA9876543210ull;
    s.f = 3.25f;
    s.v[0] = 1;
    s.v[1] = -2;
    s.v[2] = 0.5f;
    s.v[3] = 1e10f;
    s.colour = Color(10, 20, 30, 40);
    s.text = "hello, cache";
    s.name = Symbol("Door");
    return s;
}

TEST(MemoryArchive, RoundTripsOnEveryPlatform) {
    for (int32 platform = 0; platform <= 8; ++platform) {
        SCOPED_TRACE(platform);
        MemoryArchive archive;
        archive.BeginWrite(platform);
        EXPECT_EQ(archive.mValueByValue, platform != 0);
        Sample out = Filled();
        out.Serialize(archive);
        const uint32 written = archive.GetSize();
        EXPECT_EQ(written, 1 + 1 + 1 + 2 + 2 + 4 + 4 + 8 + 8 + 4 + 16 + 4 + (4 + 12) + (4 + 4));
        ByteBuffer bytes;
        bytes.Append(archive.GetData()->Data(), written);

        MemoryArchive reader;
        reader.BeginRead(platform, &bytes);
        EXPECT_EQ(reader.GetData(), &bytes);
        Sample in;
        in.Serialize(reader);
        EXPECT_EQ(reader.GetError(), kArchiveOk);
        EXPECT_EQ(reader.GetSize(), written);
        EXPECT_EQ(in.flag, out.flag);
        EXPECT_EQ(in.i8, out.i8);
        EXPECT_EQ(in.u8, out.u8);
        EXPECT_EQ(in.i16, out.i16);
        EXPECT_EQ(in.u16, out.u16);
        EXPECT_EQ(in.i32, out.i32);
        EXPECT_EQ(in.u32, out.u32);
        EXPECT_EQ(in.i64, out.i64);
        EXPECT_EQ(in.u64, out.u64);
        EXPECT_EQ(in.f, out.f);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(in.v[i], out.v[i]);
        EXPECT_EQ(in.colour.r, 10);
        EXPECT_EQ(in.colour.g, 20);
        EXPECT_EQ(in.colour.b, 30);
        EXPECT_EQ(in.colour.a, 40);
        EXPECT_STREQ(in.text.CStr(), "hello, cache");
        EXPECT_EQ(in.name, out.name);
    }
}

TEST(MemoryArchive, BigEndianPlatformsWriteMostSignificantFirst) {
    const struct {
        int32 platform;
        std::vector<uint8> bytes;
    } cases[] = {
        {0, {0x01, 0x00, 0x04, 0x03, 0x02, 0x01, 0x00, 0x00, 0x80, 0x3F}},
        {1, {0x00, 0x01, 0x01, 0x02, 0x03, 0x04, 0x3F, 0x80, 0x00, 0x00}},
        {2, {0x00, 0x01, 0x01, 0x02, 0x03, 0x04, 0x3F, 0x80, 0x00, 0x00}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.platform);
        MemoryArchive archive;
        archive.BeginWrite(c.platform);
        uint16 one = 1;
        uint32 v = 0x01020304;
        float f = 1.0f;
        archive.SerializeUInt16(one).SerializeUInt32(v).SerializeFloat(f);
        const ByteBuffer* data = archive.GetData();
        EXPECT_EQ(std::vector<uint8>(data->begin(), data->end()), c.bytes);
    }
}

TEST(MemoryArchive, SizesAndRestarts) {
    MemoryArchive archive;
    archive.BeginWrite(0);
    for (uint32 i = 0; i < 4; ++i) archive.SerializeUInt32(i);
    EXPECT_EQ(archive.GetSize(), 16u);
    EXPECT_EQ(archive.GetPosition(), 16);
    for (uint32 i = 0; i < 1000; ++i) archive.SerializeUInt32(i);
    archive.BeginWrite(1);
    EXPECT_EQ(archive.GetSize(), 0u);
    uint32 v = 7;
    archive.SerializeUInt32(v);
    EXPECT_EQ(archive.GetSize(), 4u);
    EXPECT_EQ(archive.mPlatform, 1);
}

TEST(MemoryArchive, ReadsStayInsideTheSource) {
    ByteBuffer source;
    const uint8 raw[6] = {1, 0, 0, 0, 0xFF, 0xFF};
    source.Append(raw, sizeof(raw));
    MemoryArchive reader;
    reader.BeginRead(0, &source);
    uint32 first = 0, second = 55;
    reader.SerializeUInt32(first);
    EXPECT_EQ(first, 1u);
    reader.SerializeUInt32(second);  // two bytes left: refused
    EXPECT_EQ(second, 55u);
    EXPECT_EQ(reader.GetError(), kArchiveFailed);
    EXPECT_EQ(reader.GetSize(), 4u);  // the cursor did not move

    // A string whose length claims more than the source holds.
    ByteBuffer lying;
    const uint8 header[6] = {0xFF, 0xFF, 0x1F, 0x00, 'a', 'b'};
    lying.Append(header, sizeof(header));
    MemoryArchive strings;
    strings.BeginRead(0, &lying);
    String text("keep");
    strings.SerializeString(text);
    EXPECT_STREQ(text.CStr(), "keep");
    EXPECT_NE(strings.GetError(), kArchiveOk);

    // Without a source nothing is read.
    MemoryArchive none;
    none.BeginRead(0, nullptr);
    uint16 h = 3;
    none.SerializeUInt16(h);
    EXPECT_EQ(h, 3);
    EXPECT_EQ(none.GetError(), kArchiveFailed);

    reader.ClearExternalBuffer();
    EXPECT_EQ(reader.GetData(), nullptr);
    EXPECT_EQ(reader.GetSize(), 0u);
}

}  // namespace
