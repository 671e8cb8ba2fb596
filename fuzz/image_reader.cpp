// Feeds arbitrary bytes to the image readers (bitmap, JPEG, icon, cursor).
#include <cstddef>
#include <cstdint>

#include "App/WinRes/ImageReader.h"
#include "Base/Log.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool sQuiet = (SetLogOutput(LogOutputDiscard), true);
    (void)sQuiet;
    if (size > (1u << 20)) return 0;
    DecodedImage image;
    ReadImage(data, uint32(size), image);
    ReadIconImage(data, uint32(size), true, image);
    ReadIconImage(data, uint32(size), false, image);
    return 0;
}
