#pragma once
// Writers of small image files for the WinRes tests: bitmaps, icon and
// cursor directories, and a baseline JPEG encoder (quantisation 1, fixed
// Huffman tables covering every symbol), so each test builds its own input.
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

namespace imagefiles {

using Bytes = std::vector<uint8_t>;
// Colour of pixel (x, y) as 0xRRGGBB (alpha given separately where used).
using PixelFn = std::function<uint32_t(int x, int y)>;

inline void Put16(Bytes& b, uint32_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
inline void Put32(Bytes& b, uint32_t v) {
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}
inline void Put16BE(Bytes& b, uint32_t v) {
    b.push_back(uint8_t(v >> 8));
    b.push_back(uint8_t(v));
}

// BITMAPINFOHEADER (40 bytes).
inline void PutInfoHeader(Bytes& b, int w, int h, int bpp, uint32_t paletteCount) {
    Put32(b, 40);
    Put32(b, uint32_t(w));
    Put32(b, uint32_t(h));
    Put16(b, 1);
    Put16(b, uint32_t(bpp));
    Put32(b, 0);
    Put32(b, 0);
    Put32(b, 2835);
    Put32(b, 2835);
    Put32(b, paletteCount);
    Put32(b, 0);
}

inline uint32_t Stride(int w, int bpp) { return uint32_t(((w * bpp + 31) / 32) * 4); }

// A ".bmp" file of 8 (grey palette: index = red byte), 24 or 32 bits; bottom-up
// rows unless topDown.
inline Bytes MakeBmp(int w, int h, int bpp, bool topDown, const PixelFn& pixel) {
    Bytes body;
    const uint32_t palette = bpp == 8 ? 256 : 0;
    PutInfoHeader(body, w, topDown ? -h : h, bpp, palette);
    for (uint32_t i = 0; i < palette; ++i) Put32(body, (i << 16) | (i << 8) | i);
    for (int row = 0; row < h; ++row) {
        const int y = topDown ? row : h - 1 - row;
        Bytes line;
        for (int x = 0; x < w; ++x) {
            const uint32_t c = pixel(x, y);
            if (bpp == 8) line.push_back(uint8_t(c >> 16));
            else {
                line.push_back(uint8_t(c));
                line.push_back(uint8_t(c >> 8));
                line.push_back(uint8_t(c >> 16));
                if (bpp == 32) line.push_back(0xFF);
            }
        }
        line.resize(Stride(w, bpp), 0);
        body.insert(body.end(), line.begin(), line.end());
    }
    Bytes file{'B', 'M'};
    Put32(file, uint32_t(14 + body.size()));
    Put32(file, 0);
    Put32(file, 14 + 40 + palette * 4);
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

struct IconEntry {
    int w, h;
    int hotX = 0, hotY = 0;
    PixelFn pixel;
    std::function<bool(int x, int y)> transparent;  // AND-mask bit
};

// An icon (type 1) or cursor (type 2) directory of 24-bit images with masks.
inline Bytes MakeIconFile(int type, const std::vector<IconEntry>& entries) {
    std::vector<Bytes> images;
    for (const IconEntry& e : entries) {
        Bytes img;
        PutInfoHeader(img, e.w, e.h * 2, 24, 0);
        for (int row = 0; row < e.h; ++row) {
            const int y = e.h - 1 - row;
            Bytes line;
            for (int x = 0; x < e.w; ++x) {
                const uint32_t c = e.pixel(x, y);
                line.push_back(uint8_t(c));
                line.push_back(uint8_t(c >> 8));
                line.push_back(uint8_t(c >> 16));
            }
            line.resize(Stride(e.w, 24), 0);
            img.insert(img.end(), line.begin(), line.end());
        }
        for (int row = 0; row < e.h; ++row) {
            const int y = e.h - 1 - row;
            Bytes line(Stride(e.w, 1), 0);
            for (int x = 0; x < e.w; ++x)
                if (e.transparent && e.transparent(x, y)) line[size_t(x / 8)] |= uint8_t(0x80 >> (x % 8));
            img.insert(img.end(), line.begin(), line.end());
        }
        images.push_back(img);
    }
    Bytes file;
    Put16(file, 0);
    Put16(file, uint32_t(type));
    Put16(file, uint32_t(entries.size()));
    uint32_t offset = uint32_t(6 + 16 * entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        const IconEntry& e = entries[i];
        file.push_back(uint8_t(e.w == 256 ? 0 : e.w));
        file.push_back(uint8_t(e.h == 256 ? 0 : e.h));
        file.push_back(0);
        file.push_back(0);
        Put16(file, type == 2 ? uint32_t(e.hotX) : 1);
        Put16(file, type == 2 ? uint32_t(e.hotY) : 24);
        Put32(file, uint32_t(images[i].size()));
        Put32(file, offset);
        offset += uint32_t(images[i].size());
    }
    for (const Bytes& img : images) file.insert(file.end(), img.begin(), img.end());
    return file;
}

// ---- baseline JPEG encoder ----

struct BitWriter {
    Bytes& out;
    uint32_t acc = 0;
    int n = 0;
    void Put(uint32_t code, int len) {
        for (int i = len - 1; i >= 0; --i) {
            acc = (acc << 1) | ((code >> i) & 1u);
            if (++n == 8) {
                out.push_back(uint8_t(acc));
                if (acc == 0xFF) out.push_back(0);
                acc = 0;
                n = 0;
            }
        }
    }
    void Flush() {
        while (n) Put(1, 1);
    }
};

inline int SizeOf(int v) {
    int a = v < 0 ? -v : v, s = 0;
    while (a) {
        ++s;
        a >>= 1;
    }
    return s;
}

inline void PutValue(BitWriter& bw, int v, int s) {
    if (s) bw.Put(uint32_t(v >= 0 ? v : v + (1 << s) - 1), s);
}

// Encodes a w x h image; grey uses the red byte. restartInterval 0: none.
inline Bytes MakeJpeg(int w, int h, bool colour, int restartInterval, const PixelFn& pixel) {
    const int nc = colour ? 3 : 1;
    Bytes f{0xFF, 0xD8};
    // Quantisation table 0: all ones.
    f.insert(f.end(), {0xFF, 0xDB});
    Put16BE(f, 67);
    f.push_back(0);
    for (int i = 0; i < 64; ++i) f.push_back(1);
    // Frame.
    f.insert(f.end(), {0xFF, 0xC0});
    Put16BE(f, uint32_t(8 + 3 * nc));
    f.push_back(8);
    Put16BE(f, uint32_t(h));
    Put16BE(f, uint32_t(w));
    f.push_back(uint8_t(nc));
    for (int c = 0; c < nc; ++c) f.insert(f.end(), {uint8_t(c + 1), 0x11, 0});
    // DC table: 12 symbols of 4 bits; AC table: 176 symbols (run * 11 + size) of 8 bits.
    f.insert(f.end(), {0xFF, 0xC4});
    Put16BE(f, 2 + 17 + 12);
    f.push_back(0x00);
    for (int i = 1; i <= 16; ++i) f.push_back(i == 4 ? 12 : 0);
    for (int i = 0; i < 12; ++i) f.push_back(uint8_t(i));
    f.insert(f.end(), {0xFF, 0xC4});
    Put16BE(f, 2 + 17 + 176);
    f.push_back(0x10);
    for (int i = 1; i <= 16; ++i) f.push_back(i == 8 ? 176 : 0);
    for (int r = 0; r < 16; ++r)
        for (int s = 0; s <= 10; ++s) f.push_back(uint8_t((r << 4) | s));
    if (restartInterval) {
        f.insert(f.end(), {0xFF, 0xDD});
        Put16BE(f, 4);
        Put16BE(f, uint32_t(restartInterval));
    }
    f.insert(f.end(), {0xFF, 0xDA});
    Put16BE(f, uint32_t(6 + 2 * nc));
    f.push_back(uint8_t(nc));
    for (int c = 0; c < nc; ++c) f.insert(f.end(), {uint8_t(c + 1), 0x00});
    f.insert(f.end(), {0, 63, 0});

    static const int zz[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
                               41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
                               30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};
    auto sample = [&](int c, int x, int y) {
        x = x < w ? x : w - 1;
        y = y < h ? y : h - 1;
        const uint32_t p = pixel(x, y);
        const double r = (p >> 16) & 255, g = (p >> 8) & 255, b = p & 255;
        if (!colour) return r;
        if (c == 0) return 0.299 * r + 0.587 * g + 0.114 * b;
        if (c == 1) return 128 - 0.168736 * r - 0.331264 * g + 0.5 * b;
        return 128 + 0.5 * r - 0.418688 * g - 0.081312 * b;
    };
    BitWriter bw{f};
    int pred[3] = {};
    const int mx = (w + 7) / 8, my = (h + 7) / 8;
    int mcu = 0, rst = 0;
    for (int by = 0; by < my; ++by)
        for (int bx = 0; bx < mx; ++bx) {
            if (restartInterval && mcu && mcu % restartInterval == 0) {
                bw.Flush();
                f.push_back(0xFF);
                f.push_back(uint8_t(0xD0 + (rst++ & 7)));
                pred[0] = pred[1] = pred[2] = 0;
            }
            ++mcu;
            for (int c = 0; c < nc; ++c) {
                int q[64];
                for (int v = 0; v < 8; ++v)
                    for (int u = 0; u < 8; ++u) {
                        double s = 0;
                        for (int y = 0; y < 8; ++y)
                            for (int x = 0; x < 8; ++x)
                                s += (sample(c, bx * 8 + x, by * 8 + y) - 128) * std::cos((2 * x + 1) * u * M_PI / 16) *
                                     std::cos((2 * y + 1) * v * M_PI / 16);
                        const double cu = u ? 1 : 1 / std::sqrt(2.0), cv = v ? 1 : 1 / std::sqrt(2.0);
                        q[v * 8 + u] = int(std::lround(0.25 * cu * cv * s));
                    }
                const int diff = q[0] - pred[c];
                pred[c] = q[0];
                const int ds = SizeOf(diff);
                bw.Put(uint32_t(ds), 4);
                PutValue(bw, diff, ds);
                int run = 0;
                for (int k = 1; k < 64; ++k) {
                    const int v = q[zz[k]];
                    if (v == 0) {
                        ++run;
                        continue;
                    }
                    while (run > 15) {
                        bw.Put(15 * 11 + 0, 8);
                        run -= 16;
                    }
                    const int s = SizeOf(v);
                    bw.Put(uint32_t(run * 11 + s), 8);
                    PutValue(bw, v, s);
                    run = 0;
                }
                if (run) bw.Put(0, 8);  // end of block
            }
        }
    bw.Flush();
    f.insert(f.end(), {0xFF, 0xD9});
    return f;
}

}  // namespace imagefiles
