#pragma once
// Message digests and checksums: MD5 (RFC 1321) and CRC-32 (the IEEE 802.3 /
// zlib checksum). Both are re-entrant; an Md5Context belongs to its caller.
#include "Base/Types.h"

struct Md5Context {
    uint32 mState[4];
    uint32 mCount[2];   // bits processed, low word first
    uint8 mBuffer[64];  // input not yet processed
};

void Md5Init(Md5Context& ctx);
void Md5Update(Md5Context& ctx, const void* data, uint32 length);
// Pads, appends the bit count and writes the 16-byte digest (state words, least
// significant byte first). The context is left as it is.
void Md5Final(Md5Context& ctx, uint8 digest[16]);

// One-shot MD5 of a byte range.
void Md5(const void* data, uint32 length, uint8 digest[16]);

// CRC-32 of the bytes, starting from 0 (so "123456789" gives 0xCBF43926).
// A null data pointer gives 0.
uint32 Crc32(const void* data, uint32 length);
// Continues a CRC-32: Crc32Update(Crc32(a), b) == Crc32(a followed by b).
uint32 Crc32Update(uint32 crc, const void* data, uint32 length);
