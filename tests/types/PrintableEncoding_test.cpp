#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/String.h"
#include "types/PrintableEncoding.h"

namespace {

std::string Encode(const std::vector<uint8>& bytes) {
    String out("stale");
    EncodePrintable(bytes.data(), uint32(bytes.size()), out);
    return std::string(out.CStr(), out.Length());
}

std::vector<uint8> Decode(const std::string& text) {
    ByteBuffer out;
    out.Append("stale", 5);
    DecodePrintable(String(text.data(), uint32(text.size())), out);
    return std::vector<uint8>(out.begin(), out.end());
}

}  // namespace

TEST(PrintableEncoding, EncodesGroupsOfThreeBytes) {
    struct Case {
        std::vector<uint8> bytes;
        std::string text;
    };
    const Case cases[] = {
        {{}, ""},
        {{0, 0, 0}, "    "},
        {{1, 2, 3}, "!(P "},
        {{1}, "!   "},                    // missing bytes count as zero
        {{0xFF, 0xFF, 0xFF}, "____"},      // 63 -> '_' (95)
        {{60, 0, 0}, "`   "},              // 60 would be the backslash
        {{2, 0, 0}, "a   "},               // 2 would be the double quote
        {{0, 0x0F, 0}, " `  "},            // 60 in the second position
        {{0x80, 0, 0}, " a  "},            // 2 in the second position
        {{1, 2, 3, 4}, "!(P $   "},
    };
    for (const Case& c : cases) EXPECT_EQ(Encode(c.bytes), c.text);
}

TEST(PrintableEncoding, OutputIsSafeInsideQuotedText) {
    std::vector<uint8> all;
    for (int i = 0; i < 256; ++i) all.push_back(uint8(i));
    std::string text = Encode(all);
    EXPECT_EQ(text.size(), ((all.size() + 2) / 3) * 4);
    EXPECT_EQ(text.find('\\'), std::string::npos);
    EXPECT_EQ(text.find('"'), std::string::npos);
    for (char c : text) EXPECT_TRUE(c >= 32 && c <= 97) << int(c);
}

TEST(PrintableEncoding, DecodesBackWithZeroFiller) {
    struct Case {
        std::vector<uint8> bytes;
        size_t decodedSize;
    };
    const Case cases[] = {
        {{}, 0},
        {{9, 8, 7}, 3},
        {{1, 2, 3, 4}, 6},          // 4 bytes -> 8 characters -> 6 bytes
        {{60, 2, 0x80, 0x0F}, 6},   // the substituted characters decode back
        {{0xFF}, 3},
    };
    for (const Case& c : cases) {
        std::vector<uint8> decoded = Decode(Encode(c.bytes));
        ASSERT_EQ(decoded.size(), c.decodedSize);
        for (size_t i = 0; i < decoded.size(); ++i)
            EXPECT_EQ(decoded[i], i < c.bytes.size() ? c.bytes[i] : 0) << i;
    }
    std::vector<uint8> all;
    for (int i = 0; i < 255; ++i) all.push_back(uint8(i * 7));
    EXPECT_EQ(Decode(Encode(all)), all);
}

TEST(PrintableEncoding, DecodesCompleteGroupsOnly) {
    EXPECT_EQ(Decode(""), std::vector<uint8>{});
    EXPECT_EQ(Decode("!("), std::vector<uint8>{});
    EXPECT_EQ(Decode("!(P "), (std::vector<uint8>{1, 2, 3}));
    EXPECT_EQ(Decode("!(P !"), (std::vector<uint8>{1, 2, 3}));
    EXPECT_EQ(Decode("!(P !(P"), (std::vector<uint8>{1, 2, 3}));
}

TEST(PrintableEncoding, DecodingForeignTextStaysWithinItsGroups) {
    // Characters outside the alphabet still give three bytes per group
    // (each mapped value kept to 8 bits, the sum cut to 24 bits).
    std::vector<uint8> d = Decode(std::string("\x01\xFF~z", 4));
    EXPECT_EQ(d.size(), 3u);
}
