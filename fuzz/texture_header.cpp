// Feeds arbitrary bytes to the cooked texture header reader and, when a
// header is accepted, the rest to the level reader (body, then extra
// stream). Byte 0 picks the kind (plain, normal map, cube map, volume),
// bytes 1-2 the header's length; the resource version is put in front so
// that the fields themselves are read.
// An accepted header never promises levels that the reader then finds
// outside the bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "Base/Log.h"
#include "graphics/resources/textures/TextureTypes.h"
#include "types/ByteArrayArchive.h"

namespace {

void ReadOne(Texture& texture, const uint8_t* data, size_t size) {
    const size_t headerSize = std::min<size_t>(size, size_t(data[0]) | (size_t(data[1]) << 8));
    Array<uint8> header;
    const uint32 version = texture.GetVersion();
    for (int i = 0; i < 4; ++i) header.PushBack(uint8(version >> (8 * i)));
    for (size_t i = 2; i < headerSize; ++i) header.PushBack(data[i]);
    ByteArrayReader reader;
    reader.SetBuffer(header.Data(), header.Size());
    if (!texture.SerializeCacheHeader(reader)) return;
    if (texture.mResidentLevels > kMaxTextureLevels || texture.mFormat < 0 || texture.mFormat > 20) std::abort();
    // The rest: the body, then the extra stream of a streamed texture.
    Array<uint8> levels;
    for (size_t i = std::max<size_t>(headerSize, 2); i < size; ++i) levels.PushBack(data[i]);
    Array<TextureLevel> out;
    if (!ReadTextureLevelBytes(texture, levels, out)) return;
    for (const TextureLevel& level : out)
        if (level.data < levels.Data() || level.data + level.size > levels.Data() + levels.Size()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        SetLogOutput(LogOutputDiscard);
        return true;
    }();
    (void)quiet;
    if (size < 3 || size > (1u << 20)) return 0;
    switch (data[0] & 3) {
        case 0: { Texture texture; ReadOne(texture, data + 1, size - 1); break; }
        case 1: { NormalMap texture; ReadOne(texture, data + 1, size - 1); break; }
        case 2: { CubeMap texture; ReadOne(texture, data + 1, size - 1); break; }
        default: { VolumeTexture texture; ReadOne(texture, data + 1, size - 1); break; }
    }
    return 0;
}
