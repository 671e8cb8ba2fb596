#include "App/WinRes/ImageReader.h"

#include <cmath>
#include <cstring>

#include "Base/Log.h"

LogChannel gLogWinRes("WinRes");

namespace {

uint16 Read16(const uint8* p) { return uint16(p[0] | (p[1] << 8)); }
uint32 Read32(const uint8* p) { return uint32(p[0]) | (uint32(p[1]) << 8) | (uint32(p[2]) << 16) | (uint32(p[3]) << 24); }
uint16 Read16BE(const uint8* p) { return uint16((p[0] << 8) | p[1]); }

bool Refuse(DecodedImage& out, const char* kind, const char* why) {
    out.Reset();
    gLogWinRes.Print(kLogError, "%s image refused: %s", kind, why);
    return false;
}

bool SizeAllowed(int64 width, int64 height) {
    if (width <= 0 || height <= 0 || width > kMaxImageSide || height > kMaxImageSide) return false;
    return uint64(width) * uint64(height) <= kMaxImagePixels;
}

void Allocate(DecodedImage& out, int32 width, int32 height) {
    out.mWidth = width;
    out.mHeight = height;
    out.mPixels.Clear();
    out.mPixels.Resize(size_t(width) * size_t(height) * 4u);
}

void PutPixel(DecodedImage& out, int32 x, int32 y, uint8 r, uint8 g, uint8 b, uint8 a) {
    uint8* p = out.mPixels.Data() + (size_t(y) * size_t(out.mWidth) + size_t(x)) * 4u;
    p[0] = b;
    p[1] = g;
    p[2] = r;
    p[3] = a;
}

// ---------------------------------------------------------------------------
// Device-independent bitmaps (".bmp" bodies and icon images)

struct DibLayout {
    int32 width = 0;
    int32 height = 0;     // rows of the colour image (positive)
    bool topDown = false;
    uint32 bpp = 0;
    uint32 compression = 0;  // 0 plain, 3 bit fields, 6 alpha bit fields
    uint32 masks[4] = {};    // r, g, b, a for 16/32-bit images
    const uint8* palette = nullptr;  // entries of paletteEntrySize bytes
    uint32 paletteCount = 0;
    uint32 paletteEntrySize = 4;
};

uint32 MaskShift(uint32 mask) {
    uint32 shift = 0;
    if (!mask) return 0;
    while (!(mask & 1u)) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

uint8 MaskValue(uint32 pixel, uint32 mask) {
    if (!mask) return 0;
    const uint32 shift = MaskShift(mask);
    const uint32 max = mask >> shift;
    const uint32 value = (pixel & mask) >> shift;
    return uint8((value * 255u + max / 2u) / max);
}

uint32 RowStride(uint32 width, uint32 bpp) { return ((width * bpp + 31u) / 32u) * 4u; }

// Reads the info header at dib (size bytes available); palette follows the
// header (and the masks of a 40-byte bit-field header). heightFactor 2 for
// icon images (colour rows + mask rows). Returns the offset of the first byte
// after the palette, or 0 on a refused header (why set).
uint32 ParseDibHeader(const uint8* dib, uint32 size, uint32 heightFactor, DibLayout& L, const char*& why) {
    if (size < 4) return why = "header truncated", 0;
    const uint32 headerSize = Read32(dib);
    int64 width = 0, height = 0;
    uint32 planes = 0;
    uint32 offset = 0;
    if (headerSize == 12) {
        if (size < 12) return why = "header truncated", 0;
        width = Read16(dib + 4);
        height = Read16(dib + 6);
        planes = Read16(dib + 8);
        L.bpp = Read16(dib + 10);
        L.paletteEntrySize = 3;
        offset = 12;
    } else if (headerSize == 40 || headerSize == 52 || headerSize == 56 || headerSize == 108 || headerSize == 124) {
        if (size < headerSize) return why = "header truncated", 0;
        width = int32(Read32(dib + 4));
        height = int32(Read32(dib + 8));
        planes = Read16(dib + 12);
        L.bpp = Read16(dib + 14);
        L.compression = Read32(dib + 16);
        L.paletteCount = Read32(dib + 32);
        offset = headerSize;
        if (L.compression == 3 || L.compression == 6) {
            const uint32 maskCount = (headerSize > 40) ? 4 : (L.compression == 6 ? 4 : 3);
            if (headerSize == 40) {
                if (size < 40 + maskCount * 4) return why = "bit-field masks truncated", 0;
                offset += maskCount * 4;
            }
            for (uint32 i = 0; i < maskCount && (40 + i * 4 + 4) <= size; ++i) L.masks[i] = Read32(dib + 40 + i * 4);
            if (maskCount == 3) L.masks[3] = 0;
        }
    } else {
        return why = "unknown info header size", 0;
    }
    if (planes != 1) return why = "plane count is not 1", 0;
    if (L.compression == 1 || L.compression == 2) return why = "run-length compression is not supported", 0;
    if (L.compression != 0 && L.compression != 3 && L.compression != 6) return why = "unknown compression", 0;
    if (L.bpp != 1 && L.bpp != 4 && L.bpp != 8 && L.bpp != 16 && L.bpp != 24 && L.bpp != 32)
        return why = "unsupported bit depth", 0;
    if ((L.compression == 3 || L.compression == 6) && L.bpp != 16 && L.bpp != 32)
        return why = "bit fields need 16 or 32 bits per pixel", 0;
    L.topDown = height < 0;
    if (height < 0) height = -height;
    if (heightFactor == 2) {
        if (L.topDown) return why = "top-down icon image", 0;
        height /= 2;
    }
    if (!SizeAllowed(width, height)) return why = "width or height out of range", 0;
    L.width = int32(width);
    L.height = int32(height);
    if (L.bpp <= 8) {
        const uint32 full = 1u << L.bpp;
        if (L.paletteCount == 0 || L.paletteCount > full) L.paletteCount = full;
        const uint64 paletteBytes = uint64(L.paletteCount) * L.paletteEntrySize;
        if (offset + paletteBytes > size) return why = "palette truncated", 0;
        L.palette = dib + offset;
        offset += uint32(paletteBytes);
    } else {
        L.paletteCount = 0;
        if (L.compression == 0) {
            if (L.bpp == 16) {
                L.masks[0] = 0x7C00;
                L.masks[1] = 0x03E0;
                L.masks[2] = 0x001F;
                L.masks[3] = 0;
            } else if (L.bpp == 32) {
                L.masks[0] = 0x00FF0000;
                L.masks[1] = 0x0000FF00;
                L.masks[2] = 0x000000FF;
                L.masks[3] = 0xFF000000;
            }
        }
    }
    return offset;
}

// Decodes the colour rows at pixels (available bytes checked by the caller).
void DecodeDibRows(const DibLayout& L, const uint8* pixels, DecodedImage& out, bool keepAlpha) {
    Allocate(out, L.width, L.height);
    out.mSourceBpp = int32(L.bpp);
    const uint32 stride = RowStride(uint32(L.width), L.bpp);
    bool anyAlpha = false;
    for (int32 row = 0; row < L.height; ++row) {
        const int32 y = L.topDown ? row : (L.height - 1 - row);
        const uint8* src = pixels + size_t(row) * stride;
        for (int32 x = 0; x < L.width; ++x) {
            uint8 r = 0, g = 0, b = 0, a = 255;
            if (L.bpp <= 8) {
                const uint32 bitPos = uint32(x) * L.bpp;
                const uint32 byte = src[bitPos / 8];
                const uint32 shift = 8 - L.bpp - (bitPos % 8);
                uint32 index = (byte >> shift) & ((1u << L.bpp) - 1u);
                if (index >= L.paletteCount) index = 0;
                const uint8* entry = L.palette + size_t(index) * L.paletteEntrySize;
                b = entry[0];
                g = entry[1];
                r = entry[2];
            } else if (L.bpp == 24) {
                b = src[x * 3];
                g = src[x * 3 + 1];
                r = src[x * 3 + 2];
            } else {
                const uint32 pixel = (L.bpp == 16) ? Read16(src + x * 2) : Read32(src + x * 4);
                r = MaskValue(pixel, L.masks[0]);
                g = MaskValue(pixel, L.masks[1]);
                b = MaskValue(pixel, L.masks[2]);
                if (L.masks[3] && keepAlpha) {
                    a = MaskValue(pixel, L.masks[3]);
                    if (a) anyAlpha = true;
                }
            }
            PutPixel(out, x, y, r, g, b, a);
        }
    }
    // A 32-bit image whose alpha is zero everywhere carries no alpha at all.
    if (L.masks[3] && keepAlpha && !anyAlpha) {
        for (size_t i = 3; i < out.mPixels.Size(); i += 4) out.mPixels[i] = 255;
    }
}

// ---------------------------------------------------------------------------
// JPEG

const uint8 kZigZag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
                           41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
                           30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

struct HuffTable {
    bool present = false;
    uint8 symbols[256] = {};
    int32 maxCode[18] = {};  // largest code of each length (-1 none); [17] sentinel
    int32 valPtr[17] = {};
    int32 minCode[17] = {};
    uint32 count = 0;
};

struct JpegComponent {
    uint8 id = 0;
    int32 h = 1, v = 1;
    int32 tq = 0;
    int32 td = 0, ta = 0;
    int32 blocksW = 0, blocksH = 0;  // blocks per line / column in the plane
    Array<uint8> plane;              // blocksW * 8 by blocksH * 8 samples
    int32 dcPred = 0;
};

struct BitReader {
    const uint8* data;
    uint32 size;
    uint32 pos;
    uint32 bits = 0;
    int32 count = 0;
    bool hitMarker = false;

    int32 Bit() {
        if (count == 0) {
            uint32 byte = 0;
            if (!hitMarker && pos < size) {
                byte = data[pos];
                if (byte == 0xFF) {
                    const uint32 next = pos + 1 < size ? data[pos + 1] : 0xD9;
                    if (next == 0x00) {
                        pos += 2;
                    } else {
                        hitMarker = true;  // a marker: feed zeros from here
                        byte = 0;
                    }
                } else {
                    ++pos;
                }
            } else {
                hitMarker = true;
            }
            bits = byte;
            count = 8;
        }
        --count;
        return int32((bits >> count) & 1u);
    }
    int32 Receive(int32 n) {
        int32 v = 0;
        for (int32 i = 0; i < n; ++i) v = (v << 1) | Bit();
        return v;
    }
    void Align() { count = 0; }
};

int32 Extend(int32 v, int32 t) { return (t == 0) ? 0 : (v < (1 << (t - 1)) ? v - (1 << t) + 1 : v); }

// -1 on a code that fits no symbol.
int32 DecodeSymbol(BitReader& in, const HuffTable& t) {
    int32 code = 0;
    for (int32 len = 1; len <= 16; ++len) {
        code = (code << 1) | in.Bit();
        if (t.maxCode[len] >= 0 && code <= t.maxCode[len] && code >= t.minCode[len]) {
            const int32 index = t.valPtr[len] + code - t.minCode[len];
            if (index < 0 || uint32(index) >= t.count) return -1;
            return t.symbols[index];
        }
    }
    return -1;
}

bool BuildHuff(HuffTable& t, const uint8* counts, const uint8* symbols, uint32 total) {
    std::memcpy(t.symbols, symbols, total);
    t.count = total;
    int32 code = 0;
    int32 k = 0;
    for (int32 len = 1; len <= 16; ++len) {
        const int32 n = counts[len - 1];
        if (n == 0) {
            t.maxCode[len] = -1;
        } else {
            t.valPtr[len] = k;
            t.minCode[len] = code;
            code += n;
            k += n;
            t.maxCode[len] = code - 1;
            if (code > (1 << len)) return false;  // over-subscribed lengths
        }
        code <<= 1;
    }
    t.present = true;
    return true;
}

float gIdctCos[8][8];
bool gIdctReady = false;

void PrepareIdct() {
    if (gIdctReady) return;
    for (int32 x = 0; x < 8; ++x)
        for (int32 u = 0; u < 8; ++u) {
            const float cu = (u == 0) ? float(1.0 / std::sqrt(2.0)) : 1.0f;
            gIdctCos[x][u] = cu * float(std::cos((2.0 * x + 1.0) * u * 3.14159265358979323846 / 16.0));
        }
    gIdctReady = true;
}

void InverseDct(const int32* coef, uint8* dst, int32 stride) {
    float temp[64];
    for (int32 u = 0; u < 8; ++u)  // columns: over v for each y
        for (int32 y = 0; y < 8; ++y) {
            float s = 0;
            for (int32 v = 0; v < 8; ++v) s += gIdctCos[y][v] * float(coef[v * 8 + u]);
            temp[y * 8 + u] = s;
        }
    for (int32 y = 0; y < 8; ++y)
        for (int32 x = 0; x < 8; ++x) {
            float s = 0;
            for (int32 u = 0; u < 8; ++u) s += gIdctCos[x][u] * temp[y * 8 + u];
            int32 value = int32(std::lround(s / 4.0f + 128.0f));
            dst[y * stride + x] = uint8(value < 0 ? 0 : (value > 255 ? 255 : value));
        }
}

uint8 Clamp255(float v) {
    const int32 i = int32(std::lround(v));
    return uint8(i < 0 ? 0 : (i > 255 ? 255 : i));
}

}  // namespace

void DecodedImage::Reset() {
    mWidth = mHeight = 0;
    mHotSpotX = mHotSpotY = 0;
    mSourceBpp = 0;
    mPixels.Clear();
}

uint32 DecodedImage::GetPixel(int32 x, int32 y) const {
    if (x < 0 || y < 0 || x >= mWidth || y >= mHeight) return 0;
    const uint8* p = mPixels.Data() + (size_t(y) * size_t(mWidth) + size_t(x)) * 4u;
    return (uint32(p[3]) << 24) | (uint32(p[2]) << 16) | (uint32(p[1]) << 8) | p[0];
}

ImageFormat DetectImageFormat(const uint8* data, uint32 size) {
    if (!data) return kImageUnknown;
    if (size >= 2 && data[0] == 'B' && data[1] == 'M') return kImageBmp;
    if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) return kImageJpeg;
    if (size >= 6 && Read16(data) == 0) {
        if (Read16(data + 2) == 1) return kImageIcon;
        if (Read16(data + 2) == 2) return kImageCursor;
    }
    return kImageUnknown;
}

bool ReadBmpImage(const uint8* data, uint32 size, DecodedImage& out) {
    out.Reset();
    if (!data || size < 14 + 12) return Refuse(out, "Bitmap", "file truncated");
    if (data[0] != 'B' || data[1] != 'M') return Refuse(out, "Bitmap", "no bitmap signature");
    const uint32 pixelOffset = Read32(data + 10);
    DibLayout L;
    const char* why = nullptr;
    if (!ParseDibHeader(data + 14, size - 14, 1, L, why)) return Refuse(out, "Bitmap", why);
    if (pixelOffset < 14 || pixelOffset > size) return Refuse(out, "Bitmap", "pixel offset outside the file");
    const uint64 needed = uint64(RowStride(uint32(L.width), L.bpp)) * uint64(L.height);
    if (pixelOffset + needed > size) return Refuse(out, "Bitmap", "pixel data truncated");
    DecodeDibRows(L, data + pixelOffset, out, true);
    return true;
}

bool ReadJpegImage(const uint8* data, uint32 size, DecodedImage& out) {
    out.Reset();
    if (!data || size < 4 || data[0] != 0xFF || data[1] != 0xD8) return Refuse(out, "JPEG", "no start-of-image marker");
    uint16 quant[4][64] = {};
    bool quantPresent[4] = {};
    HuffTable* dc = new HuffTable[4];
    HuffTable* ac = new HuffTable[4];
    struct Cleanup {
        HuffTable* a;
        HuffTable* b;
        ~Cleanup() {
            delete[] a;
            delete[] b;
        }
    } cleanup{dc, ac};
    JpegComponent comps[3];
    int32 compCount = 0;
    int32 width = 0, height = 0;
    uint32 restartInterval = 0;
    bool frameSeen = false;
    uint32 pos = 2;
    for (;;) {
        // Next marker (fill bytes 0xFF allowed).
        if (pos + 2 > size) return Refuse(out, "JPEG", "file ends before the image data");
        if (data[pos] != 0xFF) return Refuse(out, "JPEG", "marker expected");
        while (pos < size && data[pos] == 0xFF) ++pos;
        if (pos >= size) return Refuse(out, "JPEG", "file ends inside a marker");
        const uint8 marker = data[pos++];
        if (marker == 0xD9) return Refuse(out, "JPEG", "end of image before any scan");
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;
        if (pos + 2 > size) return Refuse(out, "JPEG", "segment length truncated");
        const uint32 length = Read16BE(data + pos);
        if (length < 2 || pos + length > size) return Refuse(out, "JPEG", "segment runs past the end of the file");
        const uint8* seg = data + pos + 2;
        const uint32 segSize = length - 2;
        pos += length;
        if (marker == 0xDB) {  // quantisation tables
            uint32 p = 0;
            while (p < segSize) {
                const uint32 pq = seg[p] >> 4, tq = seg[p] & 15;
                ++p;
                if (tq > 3 || pq > 1) return Refuse(out, "JPEG", "bad quantisation table");
                const uint32 need = pq ? 128 : 64;
                if (p + need > segSize) return Refuse(out, "JPEG", "quantisation table truncated");
                for (uint32 i = 0; i < 64; ++i) quant[tq][i] = pq ? Read16BE(seg + p + i * 2) : seg[p + i];
                quantPresent[tq] = true;
                p += need;
            }
        } else if (marker == 0xC4) {  // Huffman tables
            uint32 p = 0;
            while (p < segSize) {
                if (p + 17 > segSize) return Refuse(out, "JPEG", "Huffman table truncated");
                const uint32 tc = seg[p] >> 4, th = seg[p] & 15;
                if (tc > 1 || th > 3) return Refuse(out, "JPEG", "bad Huffman table class or slot");
                uint32 total = 0;
                for (uint32 i = 0; i < 16; ++i) total += seg[p + 1 + i];
                if (total > 256 || p + 17 + total > segSize) return Refuse(out, "JPEG", "Huffman table truncated");
                HuffTable& t = tc ? ac[th] : dc[th];
                if (!BuildHuff(t, seg + p + 1, seg + p + 17, total)) return Refuse(out, "JPEG", "bad Huffman code lengths");
                p += 17 + total;
            }
        } else if (marker == 0xC0 || marker == 0xC1) {  // baseline / extended sequential frame
            if (frameSeen) return Refuse(out, "JPEG", "second frame header");
            if (segSize < 6) return Refuse(out, "JPEG", "frame header truncated");
            if (seg[0] != 8) return Refuse(out, "JPEG", "only 8-bit samples are supported");
            height = Read16BE(seg + 1);
            width = Read16BE(seg + 3);
            compCount = seg[5];
            if (!SizeAllowed(width, height)) return Refuse(out, "JPEG", "width or height out of range");
            if (compCount != 1 && compCount != 3) return Refuse(out, "JPEG", "only grey and three-component images are supported");
            if (segSize < 6u + uint32(compCount) * 3u) return Refuse(out, "JPEG", "frame header truncated");
            for (int32 i = 0; i < compCount; ++i) {
                comps[i].id = seg[6 + i * 3];
                comps[i].h = seg[7 + i * 3] >> 4;
                comps[i].v = seg[7 + i * 3] & 15;
                comps[i].tq = seg[8 + i * 3];
                if (comps[i].h < 1 || comps[i].h > 2 || comps[i].v < 1 || comps[i].v > 2 || comps[i].tq > 3)
                    return Refuse(out, "JPEG", "unsupported sampling factors or table");
            }
            if (compCount == 1) comps[0].h = comps[0].v = 1;  // a single component is never interleaved
            frameSeen = true;
        } else if ((marker >= 0xC2 && marker <= 0xC3) || (marker >= 0xC5 && marker <= 0xC7) ||
                   (marker >= 0xC9 && marker <= 0xCB) || (marker >= 0xCD && marker <= 0xCF)) {
            return Refuse(out, "JPEG", "progressive, lossless or arithmetic-coded files are not supported");
        } else if (marker == 0xDD) {
            if (segSize < 2) return Refuse(out, "JPEG", "restart interval truncated");
            restartInterval = Read16BE(seg);
        } else if (marker == 0xDA) {
            if (!frameSeen) return Refuse(out, "JPEG", "scan before the frame header");
            if (segSize < 1) return Refuse(out, "JPEG", "scan header truncated");
            const int32 ns = seg[0];
            if (ns != compCount) return Refuse(out, "JPEG", "only single interleaved scans are supported");
            if (segSize < 4u + uint32(ns) * 2u) return Refuse(out, "JPEG", "scan header truncated");
            for (int32 i = 0; i < ns; ++i) {
                const uint8 id = seg[1 + i * 2];
                const uint8 tables = seg[2 + i * 2];
                if (comps[i].id != id) return Refuse(out, "JPEG", "scan components out of frame order");
                comps[i].td = tables >> 4;
                comps[i].ta = tables & 15;
                if (comps[i].td > 3 || comps[i].ta > 3 || !dc[comps[i].td].present || !ac[comps[i].ta].present)
                    return Refuse(out, "JPEG", "scan uses a missing Huffman table");
                if (!quantPresent[comps[i].tq]) return Refuse(out, "JPEG", "component uses a missing quantisation table");
            }
            break;  // entropy-coded data starts at pos
        }
        // APPn, COM and other segments are skipped.
    }

    PrepareIdct();
    int32 hMax = 1, vMax = 1;
    for (int32 i = 0; i < compCount; ++i) {
        if (comps[i].h > hMax) hMax = comps[i].h;
        if (comps[i].v > vMax) vMax = comps[i].v;
    }
    const int32 mcuW = 8 * hMax, mcuH = 8 * vMax;
    const int32 mcusX = (width + mcuW - 1) / mcuW;
    const int32 mcusY = (height + mcuH - 1) / mcuH;
    for (int32 i = 0; i < compCount; ++i) {
        comps[i].blocksW = mcusX * comps[i].h;
        comps[i].blocksH = mcusY * comps[i].v;
        comps[i].plane.Resize(size_t(comps[i].blocksW) * 8u * size_t(comps[i].blocksH) * 8u);
    }

    BitReader in{data, size, pos};
    int32 coef[64];
    uint32 mcuCount = 0;
    for (int32 my = 0; my < mcusY; ++my) {
        for (int32 mx = 0; mx < mcusX; ++mx) {
            if (restartInterval && mcuCount && (mcuCount % restartInterval) == 0) {
                // Expect RSTn: skip to the marker, reset the predictors.
                in.Align();
                while (in.pos + 1 < size && !(in.data[in.pos] == 0xFF && in.data[in.pos + 1] >= 0xD0 && in.data[in.pos + 1] <= 0xD7))
                    ++in.pos;
                if (in.pos + 1 >= size) return Refuse(out, "JPEG", "restart marker missing");
                in.pos += 2;
                in.hitMarker = false;
                for (int32 i = 0; i < compCount; ++i) comps[i].dcPred = 0;
            }
            for (int32 c = 0; c < compCount; ++c) {
                JpegComponent& comp = comps[c];
                for (int32 by = 0; by < comp.v; ++by)
                    for (int32 bx = 0; bx < comp.h; ++bx) {
                        std::memset(coef, 0, sizeof(coef));
                        const int32 t = DecodeSymbol(in, dc[comp.td]);
                        if (t < 0 || t > 11) return Refuse(out, "JPEG", "bad DC code");
                        comp.dcPred += Extend(in.Receive(t), t);
                        coef[0] = comp.dcPred * int32(quant[comp.tq][0]);
                        for (int32 k = 1; k < 64;) {
                            const int32 rs = DecodeSymbol(in, ac[comp.ta]);
                            if (rs < 0) return Refuse(out, "JPEG", "bad AC code");
                            const int32 r = rs >> 4, s = rs & 15;
                            if (s == 0) {
                                if (r != 15) break;
                                k += 16;
                                continue;
                            }
                            k += r;
                            if (k > 63) return Refuse(out, "JPEG", "coefficient run past the block");
                            coef[kZigZag[k]] = Extend(in.Receive(s), s) * int32(quant[comp.tq][k]);
                            ++k;
                        }
                        const int32 blockX = mx * comp.h + bx;
                        const int32 blockY = my * comp.v + by;
                        const int32 stride = comp.blocksW * 8;
                        InverseDct(coef, comp.plane.Data() + size_t(blockY) * 8u * size_t(stride) + size_t(blockX) * 8u,
                                   stride);
                    }
            }
            ++mcuCount;
            // Well-formed data never needs bits from beyond a marker or the end.
            if (in.hitMarker) return Refuse(out, "JPEG", "image data truncated or damaged");
        }
    }

    Allocate(out, width, height);
    out.mSourceBpp = compCount == 1 ? 8 : 24;
    for (int32 y = 0; y < height; ++y) {
        for (int32 x = 0; x < width; ++x) {
            float s[3];
            for (int32 c = 0; c < compCount; ++c) {
                const JpegComponent& comp = comps[c];
                const int32 sx = x * comp.h / hMax, sy = y * comp.v / vMax;
                s[c] = comp.plane[size_t(sy) * size_t(comp.blocksW) * 8u + size_t(sx)];
            }
            if (compCount == 1) {
                const uint8 g = uint8(s[0]);
                PutPixel(out, x, y, g, g, g, 255);
            } else {
                const float Y = s[0], cb = s[1] - 128.0f, cr = s[2] - 128.0f;
                PutPixel(out, x, y, Clamp255(Y + 1.402f * cr), Clamp255(Y - 0.344136f * cb - 0.714136f * cr),
                         Clamp255(Y + 1.772f * cb), 255);
            }
        }
    }
    return true;
}

bool ReadIconImage(const uint8* data, uint32 size, bool cursor, DecodedImage& out) {
    const char* kind = cursor ? "Cursor" : "Icon";
    out.Reset();
    if (!data || size < 6) return Refuse(out, kind, "directory truncated");
    if (Read16(data) != 0 || Read16(data + 2) != (cursor ? 2 : 1)) return Refuse(out, kind, "not a directory of that kind");
    const uint32 count = Read16(data + 4);
    if (count == 0) return Refuse(out, kind, "empty directory");
    if (6u + count * 16u > size) return Refuse(out, kind, "directory entries truncated");
    // Best entry: the largest, then the deepest.
    int32 best = -1;
    uint64 bestArea = 0;
    uint32 bestBpp = 0;
    for (uint32 i = 0; i < count; ++i) {
        const uint8* e = data + 6 + i * 16;
        const uint32 w = e[0] ? e[0] : 256, h = e[1] ? e[1] : 256;
        const uint32 offset = Read32(e + 12), bytes = Read32(e + 8);
        if (offset >= size || bytes > size - offset || bytes < 4) continue;
        uint32 bpp = cursor ? 0 : Read16(e + 6);
        if (bytes >= 16 && Read32(data + offset) >= 40) bpp = Read16(data + offset + 14);
        const uint64 area = uint64(w) * h;
        if (best < 0 || area > bestArea || (area == bestArea && bpp > bestBpp)) {
            best = int32(i);
            bestArea = area;
            bestBpp = bpp;
        }
    }
    if (best < 0) return Refuse(out, kind, "every image lies outside the file");
    const uint8* e = data + 6 + best * 16;
    const uint32 offset = Read32(e + 12), bytes = Read32(e + 8);
    const uint8* image = data + offset;
    if (bytes >= 8 && image[0] == 0x89 && image[1] == 'P' && image[2] == 'N' && image[3] == 'G')
        return Refuse(out, kind, "PNG-compressed images are not supported");
    DibLayout L;
    const char* why = nullptr;
    const uint32 pixelOffset = ParseDibHeader(image, bytes, 2, L, why);
    if (!pixelOffset) return Refuse(out, kind, why);
    if (L.compression != 0) return Refuse(out, kind, "compressed icon image");
    const uint64 colourBytes = uint64(RowStride(uint32(L.width), L.bpp)) * uint64(L.height);
    const uint64 maskStride = RowStride(uint32(L.width), 1);
    const uint64 maskBytes = maskStride * uint64(L.height);
    if (pixelOffset + colourBytes > bytes) return Refuse(out, kind, "image data truncated");
    const bool hasMask = pixelOffset + colourBytes + maskBytes <= bytes;
    if (!hasMask && L.bpp != 32) return Refuse(out, kind, "mask truncated");
    DecodeDibRows(L, image + pixelOffset, out, L.bpp == 32);
    bool alphaFromPixels = false;
    if (L.bpp == 32) {
        for (size_t i = 3; i < out.mPixels.Size(); i += 4)
            if (out.mPixels[i] != 255) alphaFromPixels = true;
    }
    if (hasMask && !alphaFromPixels) {
        const uint8* mask = image + pixelOffset + colourBytes;
        for (int32 row = 0; row < L.height; ++row) {
            const int32 y = L.height - 1 - row;
            const uint8* src = mask + size_t(row) * maskStride;
            for (int32 x = 0; x < L.width; ++x) {
                const bool transparent = (src[x / 8] >> (7 - (x % 8))) & 1;
                if (transparent) out.mPixels[(size_t(y) * size_t(L.width) + size_t(x)) * 4u + 3u] = 0;
            }
        }
    }
    if (cursor) {
        out.mHotSpotX = Read16(e + 4);
        out.mHotSpotY = Read16(e + 6);
        if (out.mHotSpotX >= out.mWidth || out.mHotSpotY >= out.mHeight) {
            out.mHotSpotX = out.mHotSpotY = 0;
            gLogWinRes.Print(kLogWarning, "Cursor hot spot lies outside the image; using (0, 0)");
        }
    }
    return true;
}

bool ReadImage(const uint8* data, uint32 size, DecodedImage& out) {
    switch (DetectImageFormat(data, size)) {
        case kImageBmp: return ReadBmpImage(data, size, out);
        case kImageJpeg: return ReadJpegImage(data, size, out);
        case kImageIcon: return ReadIconImage(data, size, false, out);
        case kImageCursor: return ReadIconImage(data, size, true, out);
        default: return Refuse(out, "File", "not a bitmap, JPEG, icon or cursor");
    }
}
