// Feeds arbitrary bytes to the block decoder as a stored form, in pieces and
// into exact-size outputs chosen by the first bytes, and checks that it never
// reports more output or input than it was given. Then compresses the same
// bytes (with and without an element layout) and checks that decoding them
// gives them back exactly.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Base/Log.h"
#include "resources/cache/Compression.h"

namespace {

void Check(bool condition) {
    if (!condition) __builtin_trap();
}

// Decodes stored in pieces; returns false when the stream reported damage.
bool DecodeAll(DecompStream& stream, const ElementLayout* layout, const uint8* stored, size_t storedSize,
               std::vector<uint8>& out, size_t limit, uint32 inStep, uint32 outStep) {
    out.clear();
    size_t inPos = 0;
    while (out.size() < limit) {
        uint32 inSize = uint32(std::min<size_t>(inStep, storedSize - inPos));
        uint32 outSize = uint32(std::min<size_t>(outStep, limit - out.size()));
        std::vector<uint8> piece(outSize);  // exact size: overruns are caught
        const uint32 room = outSize;
        const uint32 given = inSize;
        const bool ok = stream.Decompress(layout, piece.data(), outSize, stored + inPos, inSize);
        Check(outSize <= room && inSize <= given);
        out.insert(out.end(), piece.begin(), piece.begin() + outSize);
        inPos += inSize;
        if (!ok) return false;
        if (inSize == 0 && outSize == 0) break;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = (SetLoggingFilter(nullptr, kLogNone), true);
    (void)quiet;
    if (size < 4 || size > 200000) return 0;
    const uint32 inStep = 1 + (uint32(data[0]) << 6 | data[1] >> 2);
    const uint32 outStep = 1 + (uint32(data[2]) << 7 | data[3]);
    const uint8 layoutPick = data[1] & 3;
    data += 4;
    size -= 4;

    static DecompStream stream;
    ElementLayout layout;
    if (layoutPick) {
        const uint32 shapes[3][4] = {{4, 4, 4, 0}, {1, 2, 8, 1}, {3, 5, 0, 0}};
        const uint32* s = shapes[layoutPick - 1];
        for (uint32 j = 0; j < 4 && s[j]; ++j) {
            layout.mSizes[j] = s[j];
            layout.mStride += s[j];
            layout.mCount = j + 1;
        }
    }

    // 1. The input as a (probably damaged) stored form.
    std::vector<uint8> out;
    stream.Reset();
    DecodeAll(stream, &layout, data, size, out, 4 * 16384, inStep, outStep);

    // 2. The input as data: compressing and decoding gives it back.
    const size_t bound = size_t(CompressBound(uint32(size)));
    std::vector<uint8> packed(bound);
    uint32 packedSize = uint32(packed.size());
    Check(CompressBlocks(&layout, packed.data(), packedSize, data, uint32(size)));
    Check(packedSize <= CompressBound(uint32(size)));
    stream.Reset();
    Check(DecodeAll(stream, &layout, packed.data(), packedSize, out, size, inStep, outStep));
    Check(out.size() == size && (size == 0 || std::memcmp(out.data(), data, size) == 0));
    Check(stream.GetConsumed() == packedSize);
    return 0;
}
