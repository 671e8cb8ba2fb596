// Reads arbitrary bytes as a texture's level list (format code, face count,
// top size, then face, width, height and byte count per level) and checks
// it against GL's sizes with no GL context. A list that passes must be whole
// chains, face after face, smallest first, halving down from the top size,
// each level holding exactly the bytes GL reads for it.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "graphics/drivers/gl/GlFormats.h"
#include "graphics/drivers/gl/GlTexture.h"
#include "graphics/resources/textures/Texture.h"

namespace {

uint32 ReadFuzzWord(const uint8_t*& data, size_t& size) {
    uint32 value = 0;
    const size_t n = size < 4 ? size : 4;
    std::memcpy(&value, data, n);
    data += n;
    size -= n;
    return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 8) return 0;
    const int32 code = int8_t(data[0]);
    const uint32 faces = data[1] % 8;
    const uint32 width = uint32(data[2]) << (data[4] % 8), height = uint32(data[3]) << (data[5] % 8);
    data += 6;
    size -= 6;
    static uint8 payload[1];
    Array<TextureLevel> levels;
    while (size >= 4 && levels.Size() < 128) {
        TextureLevel level;
        level.face = data[0] % 8;
        level.width = uint32(data[1]) << (data[3] % 4);
        level.height = uint32(data[2]) << (data[3] / 4 % 4);
        data += 4;
        size -= 4;
        level.size = ReadFuzzWord(data, size);
        level.data = payload;
        levels.PushBack(level);
    }
    if (CheckGlTextureLevels(code, faces, width, height, levels) != kGlUploadDone) return 0;

    GlTextureFormat format;
    if (!MapGlTextureFormat(code, format) || faces == 0 || levels.Size() % faces != 0) __builtin_trap();
    const uint32 perFace = uint32(levels.Size()) / faces;
    for (uint32 i = 0; i < levels.Size(); ++i) {
        const TextureLevel& level = levels[i];
        const uint32 mip = perFace - 1 - i % perFace;
        uint32 w = width, h = height;
        for (uint32 m = 0; m < mip; ++m) HalveDimensions(w, h);
        if (level.face != i / perFace || level.width != w || level.height != h) __builtin_trap();
        if (level.size != GlTextureLevelBytes(code, int32(w), int32(h)) || level.size == 0) __builtin_trap();
    }
    return 0;
}
