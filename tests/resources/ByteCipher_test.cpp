#include "resources/ByteCipher.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<uint8> CipherBytesOf(const std::string& text) { return std::vector<uint8>(text.begin(), text.end()); }

TEST(ByteCipher, AesOfTheKeysDigestWithZeroPadding) {
    const ByteCipher cipher(String("Nv5Key123"));
    std::vector<uint8> bytes = CipherBytesOf("ann");
    ASSERT_TRUE(cipher.Encipher(bytes));
    // AES-128-ECB, key = the first 16 bytes of SHA-256("Nv5Key123"), of
    // "ann" and 13 zero bytes.
    const uint8 expected[16] = {0xc2, 0x14, 0xed, 0x57, 0x9f, 0x7a, 0x96, 0x0a,
                                0x05, 0xfc, 0xe4, 0xf8, 0x3e, 0xa8, 0x1d, 0xb7};
    EXPECT_EQ(bytes, std::vector<uint8>(expected, expected + 16));
    ASSERT_TRUE(cipher.Decipher(bytes));
    EXPECT_EQ(bytes, CipherBytesOf(std::string("ann") + std::string(13, '\0')));
}

TEST(ByteCipher, LengthsAndKeys) {
    const ByteCipher cipher(String("Nv5Key123"));
    for (size_t length : {size_t(0), size_t(1), size_t(16), size_t(17), size_t(40)}) {
        std::vector<uint8> bytes(length, 0x41);
        ASSERT_TRUE(cipher.Encipher(bytes));
        EXPECT_EQ(bytes.size(), (length + 15) / 16 * 16) << length;
    }
    std::vector<uint8> cut(15, 1);
    EXPECT_FALSE(cipher.Decipher(cut)) << "only whole blocks decipher";
    EXPECT_EQ(cut.size(), 15u);
    std::vector<uint8> a = CipherBytesOf("same text");
    std::vector<uint8> b = a;
    cipher.Encipher(a);
    ByteCipher(String("OtherKey9")).Encipher(b);
    EXPECT_NE(a, b);
}

}  // namespace
