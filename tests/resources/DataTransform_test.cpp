#include "resources/DataTransform.h"

#include <gtest/gtest.h>

#include <string>

namespace {

DataTransform MakeTransformWithKeys(std::initializer_list<const char*> keys) {
    DataTransform transform;
    for (const char* key : keys) transform.AddKey(key);
    return transform;
}

std::string TransformText(const ByteBuffer& bytes) { return std::string(bytes.begin(), bytes.end()); }

TEST(DataTransform, RoundTripsEveryPaddingLength) {
    const DataTransform transform = MakeTransformWithKeys({"12345", "settings"});
    for (size_t length : {size_t(0), size_t(1), size_t(15), size_t(16), size_t(17), size_t(1000)}) {
        SCOPED_TRACE(length);
        std::string plain(length, 'x');
        for (size_t i = 0; i < length; ++i) plain[i] = char('a' + i % 26);
        ByteBuffer encoded;
        ASSERT_TRUE(transform.Encode(reinterpret_cast<const uint8*>(plain.data()), plain.size(), encoded));
        // Mark, vector, then whole blocks with 1 to 16 bytes of padding.
        ASSERT_GE(encoded.Size(), DataTransform::kHeaderSize + length + 1);
        EXPECT_EQ(0, encoded.Data()[0]);
        EXPECT_EQ(0u, (encoded.Size() - DataTransform::kHeaderSize) % DataTransform::kBlockSize);
        EXPECT_LE(encoded.Size(), DataTransform::kHeaderSize + length + DataTransform::kBlockSize);
        EXPECT_EQ(std::string::npos, TransformText(encoded).find("abcdefghijklmnop"));
        ByteBuffer decoded;
        ASSERT_TRUE(transform.Decode(encoded, decoded));
        EXPECT_EQ(plain, TransformText(decoded));
    }
}

TEST(DataTransform, FreshVectorEachTimeAndKeyTextsMatterInOrder) {
    const DataTransform transform = MakeTransformWithKeys({"12345", "settings"});
    const std::string plain = "difficulty=4\n";
    ByteBuffer first;
    ByteBuffer second;
    ASSERT_TRUE(transform.Encode(reinterpret_cast<const uint8*>(plain.data()), plain.size(), first));
    ASSERT_TRUE(transform.Encode(reinterpret_cast<const uint8*>(plain.data()), plain.size(), second));
    EXPECT_NE(TransformText(first), TransformText(second));

    // The key is the concatenation: split differently, it is the same key.
    ByteBuffer decoded;
    EXPECT_TRUE(MakeTransformWithKeys({"1234", "5settings"}).Decode(first, decoded));
    EXPECT_EQ(plain, TransformText(decoded));
    // Another account or another file name does not read it (a wrong key
    // is refused by its padding, or at least never gives the text).
    for (const DataTransform& other :
         {MakeTransformWithKeys({"12346", "settings"}), MakeTransformWithKeys({"settings", "12345"})}) {
        const bool ok = other.Decode(first, decoded);
        EXPECT_FALSE(ok && TransformText(decoded) == plain);
        if (!ok) EXPECT_EQ(0u, decoded.Size());
    }
}

TEST(DataTransform, RefusesDataThatIsNotATransform) {
    const DataTransform transform = MakeTransformWithKeys({"k"});
    ByteBuffer good;
    const std::string plain = "hello";
    ASSERT_TRUE(transform.Encode(reinterpret_cast<const uint8*>(plain.data()), plain.size(), good));

    struct Case {
        const char* what;
        ByteBuffer bytes;
    };
    ByteBuffer unmarked = good;
    unmarked.Data()[0] = 'b';
    ByteBuffer truncated(good.Data(), good.Size() - 1);
    ByteBuffer headerOnly(good.Data(), DataTransform::kHeaderSize);
    ByteBuffer extended = good;
    extended.AppendByte(7);
    ByteBuffer damaged = good;
    // The last byte of the vector flips the last plain byte: the padding
    // byte 11 of "hello" becomes 81, which does not check.
    damaged.Data()[DataTransform::kBlockSize] ^= 0x5A;
    const Case cases[] = {
        {"empty", ByteBuffer()},     {"no mark", unmarked},     {"cut short", truncated},
        {"header only", headerOnly}, {"not whole blocks", extended}, {"damaged padding", damaged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ByteBuffer out(3);
        EXPECT_FALSE(transform.Decode(c.bytes, out));
        EXPECT_EQ(0u, out.Size());
    }
}

}  // namespace
