// MD5 (RFC 1321) and CRC-32 (zlib's checksum).
#include "Base/Digest.h"

#include <cstring>
#include <zlib.h>

namespace {

inline uint32 Rotl(uint32 x, int n) { return (x << n) | (x >> (32 - n)); }

inline uint32 LoadLe32(const uint8* p) {
    return uint32(p[0]) | (uint32(p[1]) << 8) | (uint32(p[2]) << 16) | (uint32(p[3]) << 24);
}

inline void StoreLe32(uint8* p, uint32 v) {
    p[0] = uint8(v);
    p[1] = uint8(v >> 8);
    p[2] = uint8(v >> 16);
    p[3] = uint8(v >> 24);
}

// Per-step constants: floor(abs(sin(i + 1)) * 2^32).
constexpr uint32 kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

constexpr int kShift[64] = {
    7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
    5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
    4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
    6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21,
};

void Transform(uint32 state[4], const uint8 block[64]) {
    uint32 x[16];
    for (int i = 0; i < 16; ++i) x[i] = LoadLe32(block + i * 4);

    uint32 a = state[0], b = state[1], c = state[2], d = state[3];
    for (int i = 0; i < 64; ++i) {
        uint32 f;
        int g;
        if (i < 16) {
            f = (b & c) | (~b & d);
            g = i;
        } else if (i < 32) {
            f = (b & d) | (c & ~d);
            g = (5 * i + 1) & 15;
        } else if (i < 48) {
            f = b ^ c ^ d;
            g = (3 * i + 5) & 15;
        } else {
            f = c ^ (b | ~d);
            g = (7 * i) & 15;
        }
        const uint32 t = d;
        d = c;
        c = b;
        b = b + Rotl(a + f + kSine[i] + x[g], kShift[i]);
        a = t;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

}  // namespace

void Md5Init(Md5Context& ctx) {
    ctx.mState[0] = 0x67452301;
    ctx.mState[1] = 0xefcdab89;
    ctx.mState[2] = 0x98badcfe;
    ctx.mState[3] = 0x10325476;
    ctx.mCount[0] = ctx.mCount[1] = 0;
    std::memset(ctx.mBuffer, 0, sizeof(ctx.mBuffer));
}

void Md5Update(Md5Context& ctx, const void* data, uint32 length) {
    if (length == 0 || !data) return;
    const uint8* in = static_cast<const uint8*>(data);

    uint32 used = (ctx.mCount[0] >> 3) & 63;
    const uint64 bits = (uint64(ctx.mCount[1]) << 32 | ctx.mCount[0]) + (uint64(length) << 3);
    ctx.mCount[0] = uint32(bits);
    ctx.mCount[1] = uint32(bits >> 32);

    if (used) {
        const uint32 take = 64 - used < length ? 64 - used : length;
        std::memcpy(ctx.mBuffer + used, in, take);
        used += take;
        in += take;
        length -= take;
        if (used < 64) return;
        Transform(ctx.mState, ctx.mBuffer);
    }
    for (; length >= 64; in += 64, length -= 64) Transform(ctx.mState, in);
    if (length) std::memcpy(ctx.mBuffer, in, length);
}

void Md5Final(Md5Context& ctx, uint8 digest[16]) {
    // Works on a copy so that the caller's context is left as it is.
    Md5Context c = ctx;
    uint8 bits[8];
    StoreLe32(bits, c.mCount[0]);
    StoreLe32(bits + 4, c.mCount[1]);

    const uint32 used = (c.mCount[0] >> 3) & 63;
    const uint32 padLength = used < 56 ? 56 - used : 120 - used;
    static const uint8 kPadding[64] = {0x80};
    Md5Update(c, kPadding, padLength);
    Md5Update(c, bits, 8);
    for (int i = 0; i < 4; ++i) StoreLe32(digest + i * 4, c.mState[i]);
}

void Md5(const void* data, uint32 length, uint8 digest[16]) {
    Md5Context ctx;
    Md5Init(ctx);
    Md5Update(ctx, data, length);
    Md5Final(ctx, digest);
}

uint32 Crc32(const void* data, uint32 length) { return Crc32Update(0, data, length); }

uint32 Crc32Update(uint32 crc, const void* data, uint32 length) {
    if (!data) return crc;
    return uint32(crc32(uLong(crc), static_cast<const Bytef*>(data), uInt(length)));
}
