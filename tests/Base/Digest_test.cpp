#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Base/Digest.h"

namespace {

std::string Hex(const uint8 digest[16]) {
    char text[33];
    for (int i = 0; i < 16; ++i) std::snprintf(text + i * 2, 3, "%02x", digest[i]);
    return text;
}

std::string Md5Hex(const std::string& text) {
    uint8 digest[16];
    Md5(text.data(), uint32(text.size()), digest);
    return Hex(digest);
}

struct Md5Case {
    const char* input;
    const char* digest;
};

// The test suite of RFC 1321.
const Md5Case kRfc1321[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
};

}  // namespace

TEST(Md5, EmptyInputRightAfterInit) {
    Md5Context ctx;
    Md5Init(ctx);
    uint8 digest[16];
    Md5Final(ctx, digest);
    EXPECT_EQ(Hex(digest), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(Md5, Rfc1321Vectors) {
    for (const Md5Case& c : kRfc1321) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(Md5Hex(c.input), c.digest);
    }
}

// Feeding the input in two pieces, split anywhere, must not change the digest
// (covers the partial-buffer paths and the padding across a block boundary).
TEST(Md5, SplitUpdatesMatchOneShot) {
    for (const Md5Case& c : kRfc1321) {
        const uint32 n = uint32(std::strlen(c.input));
        for (uint32 split = 0; split <= n; ++split) {
            Md5Context ctx;
            Md5Init(ctx);
            Md5Update(ctx, c.input, split);
            Md5Update(ctx, c.input + split, n - split);
            uint8 digest[16];
            Md5Final(ctx, digest);
            ASSERT_EQ(Hex(digest), c.digest) << c.input << " split at " << split;
        }
    }
}

TEST(Md5, ByteAtATimeAndLengthsAroundPadding) {
    // 55, 56, 63, 64 and 65 bytes straddle the 56-byte padding limit.
    const struct {
        uint32 length;
        const char* digest;
    } cases[] = {
        {55, "ef1772b6dff9a122358552954ad0df65"},
        {56, "3b0c8ac703f828b04c6c197006d17218"},
        {63, "b06521f39153d618550606be297466d5"},
        {64, "014842d480b571495a4a0363793f7367"},
        {65, "c743a45e0d2e6a95cb859adae0248435"},
    };
    for (const auto& c : cases) {
        const std::string input(c.length, 'a');
        SCOPED_TRACE(c.length);
        EXPECT_EQ(Md5Hex(input), c.digest);
        Md5Context ctx;
        Md5Init(ctx);
        for (char ch : input) Md5Update(ctx, &ch, 1);
        uint8 digest[16];
        Md5Final(ctx, digest);
        EXPECT_EQ(Hex(digest), c.digest);
    }
}

TEST(Md5, MillionAs) {
    const std::string input(1000000, 'a');
    EXPECT_EQ(Md5Hex(input), "7707d6ae4e027c70eea2a935c2296f21");
}

TEST(Md5, FinalLeavesContextUsable) {
    Md5Context ctx;
    Md5Init(ctx);
    Md5Update(ctx, "abc", 3);
    uint8 first[16], second[16];
    Md5Final(ctx, first);
    Md5Final(ctx, second);
    EXPECT_EQ(Hex(first), Hex(second));
    Md5Update(ctx, "", 0);  // length 0 does nothing
    Md5Final(ctx, second);
    EXPECT_EQ(Hex(second), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(Crc32, KnownValues) {
    const struct {
        const char* input;
        uint32 crc;
    } cases[] = {
        {"123456789", 0xCBF43926u},
        {"", 0u},
        {"a", 0xE8B7BE43u},
        {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(Crc32(c.input, uint32(std::strlen(c.input))), c.crc);
    }
}

TEST(Crc32, NullDataGivesZero) {
    EXPECT_EQ(Crc32(nullptr, 0), 0u);
    EXPECT_EQ(Crc32(nullptr, 100), 0u);
}

TEST(Crc32, UpdateContinuesAChecksum) {
    const char* text = "123456789";
    for (uint32 split = 0; split <= 9; ++split)
        EXPECT_EQ(Crc32Update(Crc32(text, split), text + split, 9 - split), 0xCBF43926u) << split;
}

TEST(Crc32, DetectsSingleBitChange) {
    std::vector<uint8> data(4096);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8(i * 31 + 7);
    const uint32 base = Crc32(data.data(), uint32(data.size()));
    data[2000] ^= 0x10;
    EXPECT_NE(Crc32(data.data(), uint32(data.size())), base);
}
