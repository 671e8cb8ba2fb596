#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "Base/ByteBuffer.h"
#include "Base/Log.h"
#include "resources/cache/Compression.h"
#include "resources/cache/Scrambler.h"

namespace {

ByteBuffer FromText(const std::string& text) { return ByteBuffer(text.data(), text.size()); }

std::string ToText(const ByteBuffer& bytes) {
    return std::string(reinterpret_cast<const char*>(bytes.Data()), bytes.Size());
}

std::string Repeat(const std::string& piece, size_t times) {
    std::string out;
    for (size_t i = 0; i < times; ++i) out += piece;
    return out;
}

ByteBuffer RandomBytes(size_t n, uint32 seed) {
    std::mt19937 rng(seed);
    ByteBuffer out(n);
    for (size_t i = 0; i < n; ++i) out[i] = uint8(rng());
    return out;
}

}  // namespace

TEST(BufferScrambler, RoundTripsCompressibleData) {
    const std::string cases[] = {
        "player=Hero;level=/Levels/Town;kills=12;deaths=3;player=Hero;level=/Levels/Town;",
        Repeat("stats ", 1000),
        std::string(5000, '\0'),
        Repeat("0123456789abcdef", 4096),
    };
    const char* keys[] = {"k", "a longer key with spaces", "\xff\x01"};
    for (const char* key : keys) {
        const BufferScrambler scrambler(key);
        for (const std::string& text : cases) {
            ByteBuffer data = FromText(text);
            ASSERT_TRUE(scrambler.Scramble(data)) << key;
            EXPECT_LT(data.Size(), text.size());
            EXPECT_EQ(std::string::npos, ToText(data).find("Levels"));
            // The caller knows the unscrambled size and passes it as the hint.
            ByteBuffer out(text.size());
            ASSERT_TRUE(scrambler.Unscramble(data, out, 0)) << key;
            EXPECT_EQ(ToText(out), text);
        }
    }
}

TEST(BufferScrambler, AppendsAfterExistingBytesWithTheKeyRestarting) {
    const BufferScrambler scrambler("xyz");
    const std::string text = Repeat("compress me ", 50);
    ByteBuffer out = FromText("HEAD");
    ASSERT_TRUE(scrambler.Scramble(FromText(text), out));
    ASSERT_GT(out.Size(), 4u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.Data()), 4), "HEAD");

    // The appended bytes are the LZF form mixed from key index 0.
    ByteBuffer packed(text.size());
    uint32 packedSize = uint32(text.size() - 1);
    ASSERT_TRUE(LzfCompress(packed.Data(), packedSize, text.data(), uint32(text.size())));
    ASSERT_EQ(out.Size(), 4u + packedSize);
    const char* key = "xyz";
    for (uint32 i = 0; i < packedSize; ++i) ASSERT_EQ(out[4 + i], uint8(packed[i] ^ uint8(key[i % 3]))) << i;

    // Unscrambling from the start position skips the leading bytes.
    ByteBuffer plain;
    ASSERT_TRUE(scrambler.Unscramble(out, plain, 4));
    EXPECT_EQ(ToText(plain), text);
}

TEST(BufferScrambler, IncompressibleInputIsRefusedAndLeavesTheOutputAlone) {
    const BufferScrambler scrambler("key");
    LogCaptureList log;
    ScopedLogCapture capture(&log);
    for (size_t size : {1u, 2u, 64u, 10000u}) {
        const ByteBuffer data = RandomBytes(size, uint32(size));
        ByteBuffer out = FromText("keep");
        EXPECT_FALSE(scrambler.Scramble(data, out)) << size;
        EXPECT_EQ(ToText(out), "keep");
        ByteBuffer inPlace = data;
        EXPECT_FALSE(scrambler.Scramble(inPlace));
        EXPECT_EQ(inPlace.Size(), data.Size());
        EXPECT_EQ(0, std::memcmp(inPlace.Data(), data.Data(), data.Size()));
    }
    EXPECT_FALSE(log.IsEmpty());
}

TEST(BufferScrambler, EmptyInputAndEmptyKey) {
    const BufferScrambler scrambler("key");
    ByteBuffer empty;
    EXPECT_TRUE(scrambler.Scramble(empty));
    EXPECT_TRUE(empty.IsEmpty());
    EXPECT_TRUE(scrambler.Unscramble(empty));
    EXPECT_TRUE(empty.IsEmpty());

    LogCaptureList log;
    ScopedLogCapture capture(&log);
    const BufferScrambler keyless("");
    EXPECT_FALSE(keyless.HasKey());
    ByteBuffer data = FromText(Repeat("abc", 100));
    EXPECT_FALSE(keyless.Scramble(data));
    EXPECT_EQ(data.Size(), 300u);
    EXPECT_FALSE(log.IsEmpty());
}

TEST(BufferScrambler, UnscrambleRoomGrowsFourTimesThenGivesUp) {
    const BufferScrambler scrambler("room");
    const std::string text(200000, 'z');  // shrinks by far more than 16 times
    ByteBuffer scrambled;
    ASSERT_TRUE(scrambler.Scramble(FromText(text), scrambled));
    const size_t limit = 16 * (2 * scrambled.Size());
    ASSERT_GT(text.size(), limit);

    // Without a size hint the four attempts are too small: a clean failure.
    ByteBuffer out;
    EXPECT_FALSE(scrambler.Unscramble(scrambled, out, 0));
    EXPECT_TRUE(out.IsEmpty());

    // A hint in out's size widens every attempt.
    out.Resize(text.size() / 2);
    ASSERT_TRUE(scrambler.Unscramble(scrambled, out, 0));
    EXPECT_EQ(ToText(out), text);

    // Data at most 16 x (2 x in.size) comes back without a hint, in place too.
    std::string fits;
    std::mt19937 rng(5);
    const char* words[] = {"alpha ", "beta ", "gamma ", "delta ", "7", "\n"};
    while (fits.size() < 3000) fits += words[rng() % 6];
    ByteBuffer small;
    ASSERT_TRUE(scrambler.Scramble(FromText(fits), small));
    ASSERT_LE(fits.size(), 16 * 2 * small.Size());
    out.Clear();
    ASSERT_TRUE(scrambler.Unscramble(small, out, 0));
    EXPECT_EQ(ToText(out), fits);
    ASSERT_TRUE(scrambler.Unscramble(small));
    EXPECT_EQ(ToText(small), fits);
}

TEST(BufferScrambler, StartBeyondTheEndFails) {
    const BufferScrambler scrambler("key");
    ByteBuffer out = FromText("old");
    EXPECT_FALSE(scrambler.Unscramble(FromText("abc"), out, 4));
    EXPECT_TRUE(out.IsEmpty());
    EXPECT_TRUE(scrambler.Unscramble(FromText("abc"), out, 3));  // nothing left: empty
    EXPECT_TRUE(out.IsEmpty());
}

TEST(BufferScrambler, DamagedBytesNeverReadOutOfBounds) {
    const BufferScrambler scrambler("fuzz");
    std::mt19937 rng(77);
    for (int round = 0; round < 500; ++round) {
        ByteBuffer data;
        ASSERT_TRUE(scrambler.Scramble(FromText(Repeat("record " + std::to_string(round) + ";", 5 + rng() % 200)), data));
        const int flips = 1 + int(rng() % 3);
        for (int f = 0; f < flips; ++f) data[rng() % data.Size()] ^= uint8(1u << (rng() % 8));
        if (rng() % 2) data.Grow(rng() % data.Size());
        ByteBuffer out;
        if (!scrambler.Unscramble(data, out, 0)) EXPECT_TRUE(out.IsEmpty());
    }
}
