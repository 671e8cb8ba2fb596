// Feeds arbitrary bytes to the bitmap plug-ins' decoders (byte 0 picks BMP,
// PNG, TGA or JPEG). A decoded image always holds exactly its pixels and
// encodes again; a refused one is left empty.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "Base/Log.h"
#include "graphics/resources/images/Bitmap.h"
#include "graphics/resources/images/BitmapPlugin.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        SetLogOutput(LogOutputDiscard);
        return true;
    }();
    (void)quiet;
    if (size < 1 || size > (1u << 20)) return 0;
    Bitmap image;
    bool decoded = false;
    const uint8_t* bytes = data + 1;
    const uint32 count = uint32(size - 1);
    switch (data[0] & 3) {
        case 0: decoded = DecodeBmp(bytes, count, image); break;
        case 1: decoded = DecodePng(bytes, count, image); break;
        case 2: decoded = DecodeTga(bytes, count, image); break;
        default: decoded = DecodeJpeg(bytes, count, image); break;
    }
    if (!decoded) {
        if (!image.IsEmpty()) std::abort();
        return 0;
    }
    if (image.mWidth <= 0 || image.mHeight <= 0 || image.mWidth > Bitmap::kMaxSide || image.mHeight > Bitmap::kMaxSide)
        std::abort();
    const size_t pixels = image.mKind == BITMAP_RGBA16 ? image.mPixels16.Size() : image.mPixels8.Size();
    if (pixels != image.GetPixelCount()) std::abort();
    Array<uint8> out;
    if (image.mKind == BITMAP_BGRA8 && !EncodeTga(image, out)) std::abort();
    return 0;
}
