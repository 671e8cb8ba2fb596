#include "graphics/resources/images/Bitmap.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Base/Log.h"
#include "graphics/resources/images/BitmapPlugin.h"
#include "support/DevelopmentRoot.h"
#include "support/FileEnvironment.h"
#include "support/GraphicsResourceRoot.h"
#include "support/TempFolder.h"
#include "types/TypeList.h"

namespace bmptest {

TempFolder* gImageRoot = nullptr;

class ImageEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        gImageRoot = CreateGraphicsResourceRoot();
    }
    void TearDown() override {
        delete gImageRoot;
        gImageRoot = nullptr;
    }
};
[[maybe_unused]] ::testing::Environment* const gImageEnvironment = AddFileEnvironment(new ImageEnvironment);

String ImagePath(const char* name) { return String(gImageRoot->Str()) + "/" + name; }

std::vector<uint8> ReadBytes(const String& path) {
    std::ifstream file(path.CStr(), std::ios::binary);
    return std::vector<uint8>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void WriteBytes(const String& path, const std::vector<uint8>& bytes) {
    std::ofstream file(path.CStr(), std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A kind-0 image whose pixels all differ (and runs of equal pixels at the
// start of each row, for the run-length coders).
Bitmap MakeTestImage(int32 width, int32 height) {
    Bitmap image;
    image.Allocate(BITMAP_BGRA8, width, height);
    for (int32 y = 0; y < height; ++y)
        for (int32 x = 0; x < width; ++x)
            image.mPixels8[size_t(y) * width + x] =
                x < 3 ? PackBgra(9, 9, uint8(y), 200) : PackBgra(uint8(x * 7), uint8(y * 13), uint8(x + y), uint8(255 - x));
    return image;
}

// A BMP header for the refusal table (54 bytes) followed by pixel bytes.
std::vector<uint8> MakeBmp(int32 width, int32 height, uint16 bits, uint16 planes, uint32 compression,
                           uint32 pixelBytes) {
    std::vector<uint8> bytes(54 + pixelBytes, 0);
    auto put16 = [&](size_t at, uint32 v) {
        bytes[at] = uint8(v);
        bytes[at + 1] = uint8(v >> 8);
    };
    auto put32 = [&](size_t at, uint32 v) {
        put16(at, v & 0xFFFF);
        put16(at + 2, v >> 16);
    };
    put16(0, 19778);
    put32(2, uint32(bytes.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, uint32(width));
    put32(22, uint32(height));
    put16(26, planes);
    put16(28, bits);
    put32(30, compression);
    return bytes;
}

TEST(BitmapFiles, BmpSaveWritesATopDownImageOf70Bytes) {
    Bitmap image;
    image.Allocate(BITMAP_BGRA8, 2, 2);
    for (uint32 i = 0; i < 4; ++i) image.mPixels8[i] = PackBgra(uint8(i), 10, 20, 30);
    const String path = ImagePath("out/two.bmp");
    ASSERT_TRUE(image.Save(path));
    const std::vector<uint8> bytes = ReadBytes(path);
    ASSERT_EQ(bytes.size(), 70u);
    int32 height = 0;
    std::memcpy(&height, bytes.data() + 22, 4);
    EXPECT_EQ(height, -2);
    EXPECT_EQ(bytes[28], 32);
    EXPECT_EQ(bytes[54 + 12], 3);  // pixel 3's blue, in memory order
    Bitmap loaded;
    ASSERT_TRUE(loaded.Load(path));
    EXPECT_TRUE(loaded == image);
}

TEST(BitmapFiles, BottomUp24BitRowsArePaddedAndFlipped) {
    std::vector<uint8> bytes = MakeBmp(3, 2, 24, 1, 0, 24);
    for (uint32 i = 0; i < 9; ++i) bytes[54 + i] = uint8(10 + i);       // first file row
    for (uint32 i = 0; i < 9; ++i) bytes[54 + 12 + i] = uint8(50 + i);  // second file row
    Bitmap image;
    ASSERT_TRUE(DecodeBmp(bytes.data(), uint32(bytes.size()), image));
    ASSERT_EQ(image.mWidth, 3);
    ASSERT_EQ(image.mHeight, 2);
    EXPECT_EQ(image.mPixels8[3], PackBgra(10, 11, 12, 255));  // (0, 1): the first file row
    EXPECT_EQ(image.mPixels8[2], PackBgra(56, 57, 58, 255));  // (2, 0)
}

TEST(BitmapFiles, BmpRefusesBadHeadersAndPixelsPastTheFile) {
    struct Case {
        const char* what;
        int32 width, height;
        uint16 bits, planes;
        uint32 compression, pixelBytes;
    };
    const Case cases[] = {
        {"width 0", 0, 2, 32, 1, 0, 16},
        {"negative width", -2, 2, 32, 1, 0, 16},
        {"height 0", 2, 0, 32, 1, 0, 16},
        {"height INT_MIN", 2, INT_MIN, 32, 1, 0, 16},
        {"side over 16384", 16385, 1, 32, 1, 0, 16},
        {"16 bits", 2, 2, 16, 1, 0, 16},
        {"two planes", 2, 2, 32, 2, 0, 16},
        {"compressed", 2, 2, 32, 1, 1, 16},
        {"pixels past the file", 2, 2, 32, 1, 0, 15},
        {"huge height, few bytes", 4, -16384, 32, 1, 0, 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<uint8> bytes = MakeBmp(c.width, c.height, c.bits, c.planes, c.compression, c.pixelBytes);
        Bitmap image;
        image.Allocate(BITMAP_BGRA8, 5, 5);
        EXPECT_FALSE(DecodeBmp(bytes.data(), uint32(bytes.size()), image));
        EXPECT_EQ(image.mWidth, 0);
        EXPECT_EQ(image.mHeight, 0);
        EXPECT_TRUE(image.mPixels8.IsEmpty());
    }
    // A short file through Load leaves an empty image.
    const String path = ImagePath("short.bmp");
    std::vector<uint8> bytes = MakeBmp(2, 2, 32, 1, 0, 16);
    bytes.resize(60);
    WriteBytes(path, bytes);
    Bitmap image;
    EXPECT_FALSE(image.Load(path));
    EXPECT_TRUE(image.IsEmpty());
}

TEST(BitmapFiles, OtherKindsAreConvertedWhenSaved) {
    Bitmap image;
    image.Allocate(BITMAP_RGBA32F, 1, 1);
    image.mPixelsFloat[0] = Vector(1.0f, 0.5f, 0.0f, 0.25f);
    const String path = ImagePath("float.bmp");
    ASSERT_TRUE(image.Save(path));
    std::vector<uint8> bytes = ReadBytes(path);
    ASSERT_EQ(bytes.size(), 58u);
    EXPECT_EQ(bytes[54], 0);
    EXPECT_EQ(bytes[55], 186);
    EXPECT_EQ(bytes[56], 255);
    EXPECT_EQ(bytes[57], 64);

    Bitmap alpha;
    alpha.Allocate(BITMAP_ALPHA8, 1, 1);
    alpha.mPixelsAlpha[0] = 128;
    ASSERT_TRUE(alpha.Save(path));
    bytes = ReadBytes(path);
    EXPECT_EQ(std::vector<uint8>(bytes.begin() + 54, bytes.end()), (std::vector<uint8>{255, 255, 255, 128}));

    Bitmap wide;
    wide.Allocate(BITMAP_RGBA16, 1, 1);
    wide.mPixels16[0] = BitmapRgba16{65535, 32768, 0, 257};
    ASSERT_TRUE(wide.Save(path));
    bytes = ReadBytes(path);
    EXPECT_EQ(std::vector<uint8>(bytes.begin() + 54, bytes.end()), (std::vector<uint8>{0, 128, 255, 1}));
}

TEST(BitmapFiles, PngAndTgaRoundTripsAreExact) {
    const Bitmap image = MakeTestImage(37, 5);
    for (const char* name : {"trip.png", "trip.tga", "trip.bmp"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(image.Save(ImagePath(name)));
        Bitmap loaded;
        ASSERT_TRUE(loaded.Load(ImagePath(name)));
        EXPECT_TRUE(loaded == image);
    }
    Bitmap wide;
    wide.Allocate(BITMAP_RGBA16, 3, 2);
    for (uint32 i = 0; i < 6; ++i) wide.mPixels16[i] = BitmapRgba16{uint16(i * 9000 + 1), 2, uint16(65535 - i), 300};
    ASSERT_TRUE(wide.Save(ImagePath("wide.png")));
    Bitmap loaded;
    ASSERT_TRUE(loaded.Load(ImagePath("wide.png")));
    EXPECT_EQ(loaded.mKind, BITMAP_RGBA16);
    EXPECT_TRUE(loaded == wide);
}

TEST(BitmapFiles, TgaReadsRaw24BitBottomUpImages) {
    // 2 x 2, type 2, 24 bits, origin at the bottom left.
    std::vector<uint8> bytes = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2, 0, 24, 0};
    const uint8 pixels[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    bytes.insert(bytes.end(), std::begin(pixels), std::end(pixels));
    Bitmap image;
    ASSERT_TRUE(DecodeTga(bytes.data(), uint32(bytes.size()), image));
    EXPECT_EQ(image.mPixels8[2], PackBgra(1, 2, 3, 255));  // first file pixel at (0, 1)
    EXPECT_EQ(image.mPixels8[1], PackBgra(10, 11, 12, 255));
    // A run that would fill pixels past the data, and one missing its pixel.
    std::vector<uint8> shortRun = {0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2, 0, 32, 0x28, 0x83};
    EXPECT_FALSE(DecodeTga(shortRun.data(), uint32(shortRun.size()), image));
    EXPECT_TRUE(image.IsEmpty());
}

TEST(BitmapFiles, ExtensionsChooseThePlugin) {
    const Bitmap image = MakeTestImage(4, 4);
    struct Case {
        const char* name;
        bool saved;
    };
    const Case cases[] = {{"upper.BMP", false}, {"none", false}, {"pic.gif", false}, {"pic.jpg", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(image.Save(ImagePath(c.name)), c.saved);
    }
    Bitmap photo;
    ASSERT_TRUE(photo.Load(ImagePath("pic.jpg")));
    EXPECT_EQ(photo.mWidth, 4);
    // A failed save leaves the file that was there.
    const String kept = ImagePath("kept.BMP");
    WriteBytes(kept, {1, 2, 3});
    EXPECT_FALSE(image.Save(kept));
    EXPECT_EQ(ReadBytes(kept), (std::vector<uint8>{1, 2, 3}));
    Bitmap empty;
    const String old = ImagePath("old.bmp");
    WriteBytes(old, {4, 5});
    EXPECT_FALSE(empty.Save(old));
    EXPECT_EQ(ReadBytes(old), (std::vector<uint8>{4, 5}));
}

TEST(BitmapRects, CopyRectAndContentRect) {
    const Bitmap image = MakeTestImage(6, 5);
    Bitmap out;
    ASSERT_TRUE(image.CopyRect(0, 0, 0, 0, out));
    EXPECT_EQ(out.mWidth, 1);
    EXPECT_EQ(out.mPixels8[0], image.mPixels8[0]);
    ASSERT_TRUE(image.CopyRect(1, 2, 3, 5, out));
    EXPECT_EQ(out.mWidth, 4);
    EXPECT_EQ(out.mHeight, 3);
    EXPECT_EQ(out.mPixels8[4], image.mPixels8[2 * 6 + 2]);
    const int32 outside[][4] = {{0, 0, 5, 0}, {0, 0, 0, 6}, {-1, 0, 0, 0}, {2, 0, 1, 0}};
    for (const auto& r : outside) EXPECT_FALSE(image.CopyRect(r[0], r[1], r[2], r[3], out));

    int32 top = -1, left = -1, bottom = -1, right = -1;
    Bitmap tiny;
    tiny.Allocate(BITMAP_BGRA8, 2, 7);
    ASSERT_TRUE(tiny.FindContentRect(top, left, bottom, right));
    EXPECT_EQ(std::vector<int32>({top, left, bottom, right}), (std::vector<int32>{0, 0, 6, 1}));

    // Content starting in the first column inside the frame.
    Bitmap framed;
    framed.Allocate(BITMAP_BGRA8, 8, 8);
    for (int32 y = 3; y <= 4; ++y)
        for (int32 x = 1; x <= 2; ++x) framed.mPixels8[size_t(y) * 8 + x] = PackBgra(200, 0, 0, 0);
    ASSERT_TRUE(framed.FindContentRect(top, left, bottom, right));
    EXPECT_EQ(std::vector<int32>({top, left, bottom, right}), (std::vector<int32>{3, 1, 4, 2}));
    Bitmap blank;
    blank.Allocate(BITMAP_BGRA8, 5, 4);
    ASSERT_TRUE(blank.FindContentRect(top, left, bottom, right));
    EXPECT_EQ(std::vector<int32>({top, left, bottom, right}), (std::vector<int32>{0, 0, 3, 4}));
}

}  // namespace bmptest
