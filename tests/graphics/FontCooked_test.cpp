#include "graphics/resources/fonts/FontCooked.h"

#include <gtest/gtest.h>

#include <vector>

#include "Base/ByteBuffer.h"
#include "graphics/resources/fonts/FontRules.h"
#include "types/ByteArrayArchive.h"

namespace fontcookedtest {

// Two languages: "_en" with two glyphs, "_jp" skipped (no glyphs).
struct CookedFontFixture : ::testing::Test {
    Array<Symbol> languages;
    FontData data;
    FontTables tables;

    void SetUp() override {
        languages.PushBack(Symbol("_en"));
        languages.PushBack(Symbol("_jp"));
        data.mSize = 24;
        data.mBold = true;
        data.mAntialiased = true;
        data.mGlyphCounts.PushBack(2);
        data.mGlyphCounts.PushBack(0);
        data.mMetricsCounts = data.mGlyphCounts;
        data.mReservedCounts.Resize(2);
        data.mReservedCounts[0] = data.mReservedCounts[1] = 0;
        data.mFallbacks.PushBack(0);
        data.mFallbacks.PushBack(kNoGlyph);
        data.mFacePaths.PushBack(String("/Menus/Fonts/Serif.ttf"));
        data.mFacePaths.PushBack(String());
        data.mShadowColor = Color(1, 2, 3, 4);
        data.mShadowRadius = 1.5f;
        data.mLanguageFiles.PushBack(String("Menus"));
        tables.mRects.Resize(2);
        tables.mMetrics.Resize(2);
        tables.mReserved.Resize(2);
        tables.mCodes.Resize(2);
        tables.mRects[0].PushBack(GlyphRect{0.25f, 0.5f, 0.75f, 1.0f});
        tables.mRects[0].PushBack(GlyphRect{-1.0f, 2.0f, 3.0f, 4.0f});
        GlyphMetrics metrics;
        metrics.mAdvance = 12.0f;
        tables.mMetrics[0].PushBack(metrics);
        metrics.mAdvance = 7.0f;
        tables.mMetrics[0].PushBack(metrics);
        tables.mCodes[0].PushBack(42);
        tables.mCodes[0].PushBack(0x1234);
    }

    ByteBuffer WriteHeader() {
        ByteBuffer bytes;
        ByteArrayWriter writer;
        writer.Begin(bytes);
        EXPECT_TRUE(SerializeFontHeader(writer, languages, data, nullptr));
        writer.End();
        return bytes;
    }

    static bool ReadHeader(const ByteBuffer& bytes, Array<Symbol>& languages, FontData& data) {
        ByteArrayReader reader;
        reader.SetBuffer(bytes);
        bool ok = SerializeFontHeader(reader, languages, data, nullptr);
        EXPECT_EQ(ok, reader.GetError() == kArchiveOk);
        return ok;
    }
};

TEST_F(CookedFontFixture, TheHeaderReadsBackWhatWasWritten) {
    ByteBuffer bytes = WriteHeader();
    Array<Symbol> readLanguages;
    FontData read;
    ASSERT_TRUE(ReadHeader(bytes, readLanguages, read));
    ASSERT_EQ(readLanguages.Size(), 2u);
    EXPECT_EQ(readLanguages[1], Symbol("_jp"));
    EXPECT_EQ(read.mSize, 24u);
    EXPECT_TRUE(read.mBold);
    EXPECT_FALSE(read.mItalic);
    EXPECT_TRUE(read.mAntialiased);
    EXPECT_EQ(read.mFallbacks[1], kNoGlyph);
    EXPECT_STREQ(read.mFacePaths[0].CStr(), "/Menus/Fonts/Serif.ttf");
    EXPECT_EQ(read.mShadowColor.r, 1);
    EXPECT_EQ(read.mShadowColor.a, 4);
    EXPECT_EQ(read.mShadowRadius, 1.5f);
    EXPECT_STREQ(read.mLanguageFiles[0].CStr(), "Menus");
    // The header begins with the language count, then after the names the
    // size and the six flags.
    EXPECT_EQ(bytes[0], 2);
    EXPECT_EQ(bytes[1] | bytes[2] | bytes[3], 0);
}

TEST_F(CookedFontFixture, DamagedHeadersAreRefused) {
    const ByteBuffer good = WriteHeader();
    // Every cut of the header.
    for (size_t size = 0; size < good.Size(); ++size) {
        ByteBuffer cut;
        for (size_t i = 0; i < size; ++i) cut.PushBack(good[i]);
        Array<Symbol> l;
        FontData d;
        EXPECT_FALSE(ReadHeader(cut, l, d)) << size;
    }
    struct Case {
        const char* what;
        void (*spoil)(Array<Symbol>&, FontData&);
    };
    const Case cases[] = {
        {"metrics count differs", [](Array<Symbol>&, FontData& d) { d.mMetricsCounts[0] = 3; }},
        {"kerning count 5", [](Array<Symbol>&, FontData& d) { d.mKerningCount = 5; }},
        {"a count table too short", [](Array<Symbol>&, FontData& d) { d.mFallbacks.Resize(1); }},
        {"face paths too long", [](Array<Symbol>&, FontData& d) { d.mFacePaths.PushBack(String("x")); }},
        {"an extra language", [](Array<Symbol>& l, FontData&) { l.PushBack(Symbol("_fr")); }},
    };
    for (const Case& c : cases) {
        Array<Symbol> l = languages;
        FontData d = data;
        c.spoil(l, d);
        ByteBuffer bytes;
        ByteArrayWriter writer;
        writer.Begin(bytes);
        SerializeFontHeader(writer, l, d, nullptr);
        writer.End();
        Array<Symbol> rl;
        FontData rd;
        EXPECT_FALSE(ReadHeader(bytes, rl, rd)) << c.what;
    }
    // A count far beyond the bytes is refused before anything is sized.
    ByteBuffer huge = good;
    huge[0] = huge[1] = huge[2] = 0xFF;
    huge[3] = 0x7F;
    Array<Symbol> l;
    FontData d;
    EXPECT_FALSE(ReadHeader(huge, l, d));
    EXPECT_TRUE(l.IsEmpty());
}

TEST_F(CookedFontFixture, TheDataStreamKeepsItsLayout) {
    data.mKerningCount = kKerningEntries;
    tables.mKerning.Resize(kKerningEntries);
    for (uint32 i = 0; i < kKerningEntries; ++i) tables.mKerning[i] = int16(i % 7 == 0 ? -int32(i) : 0);
    Array<uint8> stream;
    WriteFontTables(data, tables, stream);
    // Rectangles at 0 (32 bytes), metrics at 32 (56), codes at 96 (4),
    // kerning at 112.
    ASSERT_EQ(stream.Size(), 112u + 2u * kKerningEntries);
    const uint8 quarter[4] = {0x00, 0x00, 0x80, 0x3E};  // 0.25f
    EXPECT_EQ(std::vector<uint8>(stream.begin(), stream.begin() + 4), std::vector<uint8>(quarter, quarter + 4));
    const uint8 twelve[4] = {0x00, 0x00, 0x40, 0x41};  // the advance of glyph 0: 12.0f
    EXPECT_EQ(std::vector<uint8>(stream.begin() + 32 + 20, stream.begin() + 32 + 24),
              std::vector<uint8>(twelve, twelve + 4));
    EXPECT_EQ(stream[88], 0);  // padding
    EXPECT_EQ(stream[96], 42);
    EXPECT_EQ(stream[98], 0x34);
    EXPECT_EQ(stream[99], 0x12);
    EXPECT_EQ(stream[112 + 14], uint8(-7));
    EXPECT_EQ(stream[112 + 15], 0xFF);

    FontTables read;
    ASSERT_TRUE(ReadFontTables(stream.Data(), stream.Size(), data, read, nullptr));
    ASSERT_EQ(read.mCodes[0].Size(), 2u);
    EXPECT_EQ(read.mCodes[0][1], 0x1234);
    EXPECT_TRUE(read.mCodes[1].IsEmpty());
    EXPECT_EQ(read.mRects[0][1].mLeft, -1.0f);
    EXPECT_EQ(read.mMetrics[0][1].mAdvance, 7.0f);
    EXPECT_EQ(read.mKerning[7], -7);
    EXPECT_EQ(FindGlyphIndex(read.mCodes[0].Data(), 2, 0x1234, kNoGlyph), 1u);

    // Every cut of the stream is refused and leaves no tables.
    for (size_t size = 0; size < stream.Size(); size += (size < 128 ? 1 : 97)) {
        EXPECT_FALSE(ReadFontTables(stream.Data(), size, data, read, nullptr)) << size;
        EXPECT_TRUE(read.mCodes.IsEmpty()) << size;
    }
}

TEST_F(CookedFontFixture, AFontWithoutGlyphsHasAnEmptyStream) {
    data.mGlyphCounts[0] = data.mMetricsCounts[0] = 0;
    Array<uint8> stream;
    WriteFontTables(data, tables, stream);
    EXPECT_TRUE(stream.IsEmpty());
    FontTables read;
    EXPECT_TRUE(ReadFontTables(nullptr, 0, data, read, nullptr));
}

}  // namespace fontcookedtest
