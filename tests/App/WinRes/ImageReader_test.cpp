#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "App/WinRes/ImageReader.h"
#include "Base/Log.h"
#include "App/WinRes/support/ImageFiles.h"

using namespace imagefiles;

namespace {

uint32_t Gradient(int x, int y) { return (uint32_t(x * 16) << 16) | (uint32_t(y * 24) << 8) | 0x40; }

bool Read(const Bytes& file, DecodedImage& out) { return ReadImage(file.data(), uint32(file.size()), out); }

int Channel(uint32 argb, int shift) { return int((argb >> shift) & 255); }

// Every channel of every pixel within tolerance of the source pattern.
void ExpectPixels(const DecodedImage& image, int w, int h, const PixelFn& pixel, int tolerance) {
    ASSERT_EQ(image.mWidth, w);
    ASSERT_EQ(image.mHeight, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32 got = image.GetPixel(x, y);
            const uint32 want = pixel(x, y);
            for (int shift : {0, 8, 16})
                ASSERT_LE(std::abs(Channel(got, shift) - Channel(want, shift)), tolerance)
                    << "pixel " << x << "," << y << " channel " << shift;
        }
}

struct BmpCase {
    const char* name;
    int bpp;
    bool topDown;
};

TEST(ImageReader, BitmapsOfEveryStoredLayoutDecode) {
    const BmpCase cases[] = {{"24-bit bottom-up", 24, false}, {"24-bit top-down", 24, true},
                             {"32-bit", 32, false},           {"8-bit palette", 8, false}};
    for (const BmpCase& c : cases) {
        SCOPED_TRACE(c.name);
        // 8-bit files carry a grey palette indexed by the red byte.
        PixelFn pixel = c.bpp == 8 ? PixelFn([](int x, int y) { uint32_t g = uint32_t(x * 20 + y); return (g << 16) | (g << 8) | g; })
                                   : PixelFn(Gradient);
        const Bytes file = MakeBmp(5, 3, c.bpp, c.topDown, pixel);  // odd width: padded rows
        DecodedImage image;
        ASSERT_TRUE(Read(file, image));
        EXPECT_EQ(image.mSourceBpp, c.bpp);
        ExpectPixels(image, 5, 3, pixel, 0);
        EXPECT_EQ(image.GetPixel(0, 0) >> 24, 0xFFu) << "opaque";
    }
}

TEST(ImageReader, JpegDecodesGreyAndColourWithRestartMarkers) {
    struct Case {
        const char* name;
        bool colour;
        int restart;
    } cases[] = {{"grey", false, 0}, {"colour", true, 0}, {"colour with restarts", true, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // 13 x 9: partial blocks on both edges.
        const Bytes file = MakeJpeg(13, 9, c.colour, c.restart, Gradient);
        DecodedImage image;
        ASSERT_TRUE(Read(file, image));
        EXPECT_EQ(image.mSourceBpp, c.colour ? 24 : 8);
        if (c.colour) {
            ExpectPixels(image, 13, 9, Gradient, 4);
        } else {
            ExpectPixels(image, 13, 9, [](int x, int y) { uint32_t r = Gradient(x, y) >> 16; return (r << 16) | (r << 8) | r; }, 2);
        }
    }
}

TEST(ImageReader, IconPicksTheLargestImageAndAppliesItsMask) {
    IconEntry small{8, 8, 0, 0, [](int, int) { return 0x00FF00u; }, nullptr};
    IconEntry big{16, 16, 0, 0, Gradient, [](int x, int y) { return x == 0 && y == 0; }};
    const Bytes file = MakeIconFile(1, {small, big});
    DecodedImage image;
    ASSERT_TRUE(Read(file, image));
    ExpectPixels(image, 16, 16, Gradient, 0);
    EXPECT_EQ(image.GetPixel(0, 0) >> 24, 0u) << "masked pixel is transparent";
    EXPECT_EQ(image.GetPixel(1, 0) >> 24, 0xFFu);
    EXPECT_EQ(image.mHotSpotX, 0);
}

TEST(ImageReader, CursorCarriesItsHotSpotAndIsNotAnIcon) {
    const Bytes file = MakeIconFile(2, {IconEntry{16, 16, 5, 7, Gradient, nullptr}});
    DecodedImage image;
    ASSERT_TRUE(Read(file, image));
    EXPECT_EQ(image.mHotSpotX, 5);
    EXPECT_EQ(image.mHotSpotY, 7);
    EXPECT_FALSE(ReadIconImage(file.data(), uint32(file.size()), false, image)) << "a cursor read as an icon";
    EXPECT_TRUE(image.IsEmpty());
}

// Every strict prefix of a valid file is refused with an error line, never
// read past its end.
TEST(ImageReader, TruncatedFilesAreRefusedWithALogLine) {
    const std::pair<const char*, Bytes> files[] = {
        {"bmp", MakeBmp(6, 4, 24, false, Gradient)},
        {"jpeg", MakeJpeg(16, 16, true, 0, Gradient)},
        {"jpeg restarts", MakeJpeg(16, 16, false, 1, Gradient)},
        {"ico", MakeIconFile(1, {IconEntry{16, 16, 0, 0, Gradient, nullptr}})},
        {"cur", MakeIconFile(2, {IconEntry{16, 16, 1, 1, Gradient, nullptr}})},
    };
    for (const auto& [name, file] : files) {
        SCOPED_TRACE(name);
        // The JPEG end marker and the final padding byte may go without loss.
        const size_t keep = std::string(name).rfind("jpeg", 0) == 0 ? file.size() - 2 : file.size();
        for (size_t cut = 0; cut < keep; cut += (cut < 64 ? 1 : 7)) {
            Bytes part(file.begin(), file.begin() + long(cut));
            DecodedImage image;
            LogCaptureList errors;
            bool ok;
            {
                ScopedLogCapture capture(&errors);
                ok = ReadImage(part.data(), uint32(part.size()), image);
            }
            ASSERT_FALSE(ok) << "cut at " << cut << " of " << file.size();
            EXPECT_TRUE(image.IsEmpty());
            EXPECT_FALSE(errors.IsEmpty()) << "cut at " << cut;
        }
    }
}

struct Corruption {
    const char* name;
    Bytes (*make)();
};

Bytes WithByte(Bytes b, size_t at, uint8_t v) {
    b[at] = v;
    return b;
}
Bytes With32(Bytes b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
    return b;
}

TEST(ImageReader, CorruptHeadersAreRefused) {
    const Corruption cases[] = {
        {"bmp pixel offset past the end", [] { return With32(MakeBmp(4, 4, 24, false, Gradient), 10, 0x7FFFFFFF); }},
        {"bmp huge width", [] { return With32(MakeBmp(4, 4, 24, false, Gradient), 18, 0x40000000); }},
        {"bmp zero height", [] { return With32(MakeBmp(4, 4, 24, false, Gradient), 22, 0); }},
        {"bmp bit depth 7", [] { return WithByte(MakeBmp(4, 4, 24, false, Gradient), 28, 7); }},
        {"bmp run-length", [] { return With32(MakeBmp(4, 4, 8, false, Gradient), 30, 1); }},
        {"bmp unknown header size", [] { return With32(MakeBmp(4, 4, 24, false, Gradient), 14, 41); }},
        {"jpeg progressive", [] { return WithByte(MakeJpeg(8, 8, false, 0, Gradient), 2 + 69 + 1, 0xC2); }},
        {"jpeg 12-bit", [] { return WithByte(MakeJpeg(8, 8, false, 0, Gradient), 2 + 69 + 4, 12); }},
        {"jpeg zero width", [] { Bytes b = MakeJpeg(8, 8, false, 0, Gradient); b[2 + 69 + 7] = 0; b[2 + 69 + 8] = 0; return b; }},
        {"jpeg segment length past the end", [] { Bytes b = MakeJpeg(8, 8, false, 0, Gradient); b[4] = 0xFF; b[5] = 0xFF; return b; }},
        {"ico image offset past the end", [] { return With32(MakeIconFile(1, {IconEntry{8, 8, 0, 0, Gradient, nullptr}}), 18, 100000); }},
        {"ico no images", [] { return WithByte(MakeIconFile(1, {IconEntry{8, 8, 0, 0, Gradient, nullptr}}), 4, 0); }},
        {"ico png image", [] { Bytes b = MakeIconFile(1, {IconEntry{8, 8, 0, 0, Gradient, nullptr}}); b[22] = 0x89; b[23] = 'P'; b[24] = 'N'; b[25] = 'G'; return b; }},
        {"unknown format", [] { return Bytes{'G', 'I', 'F', '8', '9', 'a', 0, 0}; }},
    };
    for (const Corruption& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes file = c.make();
        DecodedImage image;
        LogCaptureList errors;
        bool ok;
        {
            ScopedLogCapture capture(&errors);
            ok = Read(file, image);
        }
        EXPECT_FALSE(ok);
        EXPECT_TRUE(image.IsEmpty());
        EXPECT_EQ(errors.Count(), 1u);
    }
}

TEST(ImageReader, DetectsFormatsByTheirFirstBytes) {
    EXPECT_EQ(DetectImageFormat(MakeBmp(1, 1, 24, false, Gradient).data(), 30), kImageBmp);
    EXPECT_EQ(DetectImageFormat(MakeJpeg(8, 8, false, 0, Gradient).data(), 30), kImageJpeg);
    const Bytes cur = MakeIconFile(2, {IconEntry{8, 8, 0, 0, Gradient, nullptr}});
    EXPECT_EQ(DetectImageFormat(cur.data(), uint32(cur.size())), kImageCursor);
    EXPECT_EQ(DetectImageFormat(nullptr, 0), kImageUnknown);
    const uint8 one[1] = {'B'};
    EXPECT_EQ(DetectImageFormat(one, 1), kImageUnknown);
}

}  // namespace
