#include "resources/ScrambledText.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>

#include "Base/Digest.h"
#include "types/FileArchive.h"
#include "types/TextFile.h"
#include "types/TextLineReader.h"

namespace {

ScrambleKey MakeKey(std::initializer_list<const char*> parts) {
    ScrambleKey key;
    for (const char* part : parts) key.AddPart(String(part));
    return key;
}

ByteBuffer ScrambledTextBytes(const std::string& text) { return ByteBuffer(text.data(), text.size()); }
std::string Text(const ByteBuffer& bytes) { return std::string(bytes.begin(), bytes.end()); }

TEST(ScrambleKey, KeyTextInterleavesParts) {
    struct Case {
        std::initializer_list<const char*> parts;
        const char* interleaved;
    };
    const Case cases[] = {
        {{"abc", "de"}, "adbec"},
        {{"abc"}, "abc"},
        {{"ab", "ab"}, "aabb"},
        {{"", "xy", "z"}, "xzy"},
        {{}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.interleaved);
        ScrambleKey key = MakeKey(c.parts);
        const std::string expected =
            std::to_string(Crc32(c.interleaved, uint32(std::strlen(c.interleaved)))) + c.interleaved;
        EXPECT_EQ(std::string(key.BuildKeyText().CStr()), expected);
    }
    EXPECT_STREQ(MakeKey({"abc", "de"}).BuildKeyText().CStr(), "1364621818adbec");
}

TEST(ScrambledBlock, RoundTrips) {
    const ScrambleKey key = MakeKey({"PackageKeyPart", "Door.npkg"});
    const std::string repeated = "name = \"Door\"\nmass = 12\nname = \"Door\"\nmass = 12\nname = \"Door\"\n";
    std::string binary;
    uint32 seed = 12345;
    for (int i = 0; i < 3000; ++i) {
        seed = seed * 1664525u + 1013904223u;
        binary.push_back(char(seed >> 24));
    }
    const std::string cases[] = {repeated, "x", "short", binary, std::string(5000, '\0'), ""};
    for (const std::string& plain : cases) {
        for (bool checksum : {false, true}) {
            SCOPED_TRACE(testing::Message() << plain.size() << " bytes, checksum " << checksum);
            ByteBuffer block;
            ASSERT_TRUE(EncodeBlock(key, ScrambledTextBytes(plain), block, checksum));
            ASSERT_GE(block.Size(), GetScrambledHeaderSize(checksum));
            EXPECT_EQ(block[0], 0);
            EXPECT_TRUE(IsScrambledBlock(block));
            if (checksum) {
                const uint32 crc = Crc32(plain.data(), uint32(plain.size()));
                EXPECT_EQ(block[2] | (block[3] << 8) | (block[4] << 16) | (uint32(block[5]) << 24), crc);
            }
            ByteBuffer out;
            ASSERT_TRUE(DecodeBlock(key, block, out, checksum, false));
            EXPECT_EQ(Text(out), plain);
            ASSERT_TRUE(DecodeBlock(key, block, out, checksum, true));
            ASSERT_EQ(out.Size(), plain.size() + 1);
            EXPECT_EQ(out.Back(), 0);
        }
    }
    // Bytes LZF cannot shrink are padded; compressible text is not.
    ByteBuffer block;
    ASSERT_TRUE(EncodeBlock(key, ScrambledTextBytes(binary), block, false));
    EXPECT_EQ(block[1], 255);
    ASSERT_TRUE(EncodeBlock(key, ScrambledTextBytes(repeated), block, false));
    EXPECT_EQ(block[1], 0);
    EXPECT_LT(block.Size(), repeated.size());
}

TEST(ScrambledBlock, DamageAndWrongKey) {
    const ScrambleKey key = MakeKey({"abc", "de"});
    const std::string plain = "Health = 100\nHealth = 100\nHealth = 100\nArmour = 5\n";
    ByteBuffer block;
    ASSERT_TRUE(EncodeBlock(key, ScrambledTextBytes(plain), block, true));
    ByteBuffer out;
    // Any one changed scrambled byte is caught by the checksum.
    for (size_t at = 6; at < block.Size(); ++at) {
        SCOPED_TRACE(at);
        ByteBuffer damaged(block);
        damaged[at] ^= 0x01;
        EXPECT_FALSE(DecodeBlock(key, damaged, out, true, true));
        EXPECT_TRUE(out.IsEmpty());
    }
    // A wrong key gives nothing with a checksum.
    EXPECT_FALSE(DecodeBlock(MakeKey({"abc", "df"}), block, out, true, false));
    EXPECT_TRUE(out.IsEmpty());
    // Headers that do not fit, a missing mark, a padding count beyond the bytes.
    ByteBuffer tiny(block.Data(), 3);
    EXPECT_FALSE(DecodeBlock(key, tiny, out, true, false));
    ByteBuffer unmarked(block);
    unmarked[0] = 'a';
    EXPECT_FALSE(DecodeBlock(key, unmarked, out, true, false));
    ByteBuffer padded(block);
    padded[1] = 255;
    EXPECT_FALSE(DecodeBlock(key, padded, out, true, false));
    EXPECT_TRUE(out.IsEmpty());
    EXPECT_FALSE(IsScrambledBlock(ByteBuffer()));
}

TEST(ScrambledText, TextAndFiles) {
    ScrambleKey key;
    MakePackageScrambleKey(key, String("!index.npkg"));
    EXPECT_EQ(gPackageScrambleKey.Get().Length(), 20u);
    EXPECT_EQ(key.GetPartCount(), 2u);
    const String text("Door = \"/NE/Types/Engine/Door\"\nDoor = \"/NE/Types/Engine/Door\"\n");
    ByteBuffer block;
    ASSERT_TRUE(EncodeText(key, text, block));

    char folder[] = "/tmp/scrambledXXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const String scrambledPath = String(folder) + "/scrambled.npkg";
    const String plainPath = String(folder) + "/plain.npkg";
    ASSERT_TRUE(WriteTextFile(String(reinterpret_cast<const char*>(block.Data()), uint32(block.Size())), scrambledPath));
    ASSERT_TRUE(WriteTextFile(text, plainPath));

    TextLineReader scrambled(scrambledPath);
    TextLineReader plain(plainPath);
    TextLineReader missing(String(folder) + "/missing.npkg");
    EXPECT_TRUE(IsScrambledFile(scrambled));
    EXPECT_FALSE(IsScrambledFile(plain));
    EXPECT_FALSE(IsScrambledFile(missing));
    ByteBuffer out;
    ASSERT_TRUE(DecodeFile(key, scrambled, out));
    ASSERT_EQ(out.Size(), text.Length() + 1u);
    EXPECT_STREQ(reinterpret_cast<const char*>(out.Data()), text.CStr());

    // The archive probe keeps the position, and never writes.
    FileArchive archive;
    ASSERT_TRUE(archive.Open(scrambledPath, kArchiveLoad, 0));
    ASSERT_TRUE(archive.Seek(5, 0));
    EXPECT_TRUE(IsScrambledArchive(archive));
    EXPECT_EQ(archive.GetPosition(), 5);
    EXPECT_EQ(archive.GetError(), kArchiveOk);
    archive.Close();
    EXPECT_FALSE(IsScrambledArchive(archive));
    ASSERT_TRUE(archive.Open(plainPath, kArchiveLoad, 0));
    EXPECT_FALSE(IsScrambledArchive(archive));
    archive.Close();

    std::remove(scrambledPath.CStr());
    std::remove(plainPath.CStr());
    rmdir(folder);
}

}  // namespace
