// BufferScrambler: LZF compression mixed with a repeating key.
#include "resources/cache/Scrambler.h"

#include <cstring>

#include "Base/Log.h"
#include "resources/cache/CacheFile.h"
#include "resources/cache/Compression.h"

BufferScrambler::BufferScrambler(const char* key) {
    if (key) mKey.Append(key, std::strlen(key));
    if (mKey.IsEmpty()) gLogCache.Begin(kLogError) << "BufferScrambler: the key is empty\n";
}

BufferScrambler::~BufferScrambler() = default;

void BufferScrambler::Mix(uint8* bytes, size_t count) const {
    const size_t keyLength = mKey.Size();
    if (keyLength == 0) return;
    const uint8* key = mKey.Data();
    size_t k = 0;
    for (size_t i = 0; i < count; ++i) {
        bytes[i] ^= key[k];
        if (++k == keyLength) k = 0;
    }
}

bool BufferScrambler::Scramble(const ByteBuffer& in, ByteBuffer& out) const {
    if (!HasKey()) return false;
    const size_t n = in.Size();
    if (n == 0) return true;
    if (n > 0xFFFFFFFFu) {
        gLogCache.Begin(kLogError) << "BufferScrambler: input too large (" << uint64(n) << " bytes)\n";
        return false;
    }
    const size_t start = out.Size();
    // The compressed form must be at least one byte shorter than the input.
    uint32 room = uint32(n - 1);
    out.Grow(start + room);
    if (!LzfCompress(out.Data() + start, room, in.Data(), uint32(n))) {
        out.Grow(start);
        gLogCache.Begin(kLogError) << "BufferScrambler: " << uint64(n)
                                   << " bytes do not compress; nothing was scrambled\n";
        return false;
    }
    out.Grow(start + room);
    Mix(out.Data() + start, room);
    return true;
}

bool BufferScrambler::Scramble(ByteBuffer& data) const {
    ByteBuffer scrambled;
    if (!Scramble(data, scrambled)) return false;
    data = scrambled;
    return true;
}

bool BufferScrambler::Unscramble(const ByteBuffer& in, ByteBuffer& out, uint32 start) const {
    const uint64 hint = out.Size();
    out.Clear();
    if (!HasKey() || start > in.Size()) return false;
    const size_t n = in.Size() - start;
    if (n == 0) return true;
    if (n > 0xFFFFFFFFu) return false;

    ByteBuffer mixed(in.Data() + start, n);
    Mix(mixed.Data(), n);

    uint64 room = 2 * (2 * uint64(in.Size()) + hint);
    for (int attempt = 0; attempt < 4; ++attempt, room *= 2) {
        if (room > 0xFFFFFFFFu) break;
        out.Grow(size_t(room));
        uint32 produced = uint32(room);
        if (LzfDecompress(out.Data(), produced, mixed.Data(), uint32(n))) {
            out.Grow(produced);
            return true;
        }
    }
    out.Clear();
    return false;
}

bool BufferScrambler::Unscramble(ByteBuffer& data) const {
    ByteBuffer plain;
    if (!Unscramble(data, plain, 0)) return false;
    data = plain;
    return true;
}
