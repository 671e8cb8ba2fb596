// Reads arbitrary bytes as GL driver inputs with no GL context: a vertex
// format word with its binding index, and a texture code with a level size.
// Attributes must lie inside the vertex, in order, within the attribute
// table; a level size must be 0 exactly when the code or size is refused and
// never smaller than the packed pixels.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "graphics/drivers/gl/GlFormats.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 17) return 0;
    uint32 format = 0, binding = 0;
    int32 code = 0, width = 0, height = 0;
    std::memcpy(&format, data, 4);
    std::memcpy(&code, data + 4, 4);
    std::memcpy(&width, data + 8, 4);
    std::memcpy(&height, data + 12, 4);
    binding = data[16];

    GlVertexAttribute attributes[kGlAttribCount];
    uint32 count = 0;
    const uint32 stride = DescribeGlVertexFormat(format, binding, attributes, count);
    if (count > kGlAttribCount || stride > 256) __builtin_trap();
    for (uint32 i = 0; i < count; ++i) {
        const GlVertexAttribute& a = attributes[i];
        if (a.mIndex >= kGlAttribCount || a.mComponents < 1 || a.mComponents > 4 || a.mOffset >= stride)
            __builtin_trap();
        if (i > 0 && a.mOffset <= attributes[i - 1].mOffset) __builtin_trap();
    }

    GlTextureFormat texture;
    const bool known = MapGlTextureFormat(code, texture);
    const uint64 bytes = GlTextureLevelBytes(code, width, height);
    const bool sized = width > 0 && height > 0 && width <= (1 << 16) && height <= (1 << 16);
    if ((bytes != 0) != (known && sized)) __builtin_trap();
    if (bytes != 0 && bytes < uint64(width) * uint64(height) * texture.mBitsPerPixel / 8) __builtin_trap();
    return 0;
}
