#include "types/PrintableEncoding.h"

#include "Base/String.h"

namespace {

char EncodeSix(uint32 value) {
    if (value == 60) return '`';
    if (value == 2) return 'a';
    return char(32 + value);
}

uint32 DecodeSix(char c) {
    if (c == '`') return 60;
    if (c == 'a') return 2;
    return uint8(uint8(c) - 32);
}

}  // namespace

void EncodePrintable(const uint8* bytes, uint32 size, String& out) {
    uint32 length = ((size + 2) / 3) * 4;
    out.Resize(length);
    for (uint32 i = 0, j = 0; j < length; i += 3, j += 4) {
        uint32 d = uint32(bytes[i]);
        if (i + 1 < size) d |= uint32(bytes[i + 1]) << 8;
        if (i + 2 < size) d |= uint32(bytes[i + 2]) << 16;
        out.mData[j] = EncodeSix(d & 63);
        out.mData[j + 1] = EncodeSix((d >> 6) & 63);
        out.mData[j + 2] = EncodeSix((d >> 12) & 63);
        out.mData[j + 3] = EncodeSix((d >> 18) & 63);
    }
}

void DecodePrintable(const String& text, ByteBuffer& out) {
    uint32 groups = text.Length() / 4;
    out.Resize(size_t(groups) * 3);
    const char* p = text.CStr();
    uint8* o = out.Data();
    for (uint32 g = 0; g < groups; ++g, p += 4, o += 3) {
        // Each character keeps 8 bits after its mapping, as written; only the
        // low 24 bits of the sum are stored.
        uint32 d = DecodeSix(p[0]) + DecodeSix(p[1]) * 64 + DecodeSix(p[2]) * 4096 + DecodeSix(p[3]) * 262144;
        o[0] = uint8(d);
        o[1] = uint8(d >> 8);
        o[2] = uint8(d >> 16);
    }
}
