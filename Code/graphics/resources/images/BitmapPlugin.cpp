#include "graphics/resources/images/BitmapPlugin.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>
#include <png.h>

#include "Base/Log.h"
#include "Base/Platform/ChildProcess.h"
#include "Base/Platform/FileSystem.h"
#include "Base/Platform/ReplaceFile.h"
#include "Base/SmartPtr.h"
#include "graphics/resources/images/Bitmap.h"
#include "types/ObjectType.h"
#include "types/ObjectTypeRegistry.h"
#include "types/TypeList.h"

LogChannel gLogImages("Images");

NS_IMPLEMENT_ABSTRACT_CLASS(BitmapPlugin, Object, "/NE/Types/GraphicsRes/")
NS_IMPLEMENT_CLASS(BMPPlugin, BitmapPlugin, "/NE/Types/BitmapPlugins/")
NS_IMPLEMENT_CLASS(PNGPlugin, BitmapPlugin, "/NE/Types/BitmapPlugins/")
NS_IMPLEMENT_CLASS(TGAPlugin, BitmapPlugin, "/NE/Types/GraphicsRes/")
NS_IMPLEMENT_CLASS(JPGPlugin, BitmapPlugin, "/NE/Types/BitmapPlugins/")

void AddBitmapPluginTypes(TypeList& list) {
    list.AddType(BitmapPlugin::GetTypeDesc());
    list.AddType(BMPPlugin::GetTypeDesc());
    list.AddType(PNGPlugin::GetTypeDesc());
    list.AddType(TGAPlugin::GetTypeDesc());
    list.AddType(JPGPlugin::GetTypeDesc());
}

namespace {

// Files larger than this are not images the plug-ins read.
constexpr uint64 kMaxImageFileBytes = uint64(1) << 30;

bool ReadWholeFile(const String& path, Array<uint8>& out) {
    FileHandle file = OpenFile(path, 0);
    if (!file) return false;
    const uint64 size = GetFileSizeByHandle(file);
    bool read = size <= kMaxImageFileBytes;
    if (read) {
        out.Resize(size_t(size));
        read = ReadFileExact(file, out.Data(), size);
    }
    CloseHandleAndClear(file);
    return read;
}

bool SideAccepted(int64 side) { return side > 0 && side <= Bitmap::kMaxSide; }

uint16 Le16(const uint8* p) { return uint16(p[0] | (p[1] << 8)); }
uint32 Le32(const uint8* p) { return uint32(p[0]) | (uint32(p[1]) << 8) | (uint32(p[2]) << 16) | (uint32(p[3]) << 24); }
void Put16(Array<uint8>& out, uint32 v) {
    out.PushBack(uint8(v));
    out.PushBack(uint8(v >> 8));
}
void Put32(Array<uint8>& out, uint32 v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

struct ExtensionEntry {
    const char* extension;
    const char* type;
};
constexpr ExtensionEntry kPluginTable[] = {
    {".tga", "/NE/Types/GraphicsRes/TGAPlugin"},
    {".bmp", "/NE/Types/BitmapPlugins/BMPPlugin"},
    {".png", "/NE/Types/BitmapPlugins/PNGPlugin"},
    {".jpg", "/NE/Types/BitmapPlugins/JPGPlugin"},
};

}  // namespace

BitmapPlugin* CreateBitmapPlugin(const String& path, SmartPtr<Object>& holder) {
    holder = SmartPtr<Object>();
    const char* text = path.CStr();
    const char* dot = std::strrchr(text, '.');
    const char* slash = std::strrchr(text, '/');
    if (!dot || (slash && dot < slash)) return nullptr;
    for (const ExtensionEntry& entry : kPluginTable) {
        if (std::strcmp(dot, entry.extension) != 0) continue;
        ObjectType* type = ObjectTypeRegistry::Get().FindType(String(entry.type));
        if (!type) return nullptr;
        ObjectTypeRegistry::Get().CreateInstance(holder, type);
        BitmapPlugin* plugin = ObjectCast<BitmapPlugin>(holder.Get());
        if (!plugin) {
            holder = SmartPtr<Object>();
            return nullptr;
        }
        plugin->SetPath(path);
        return plugin;
    }
    return nullptr;
}

bool BitmapPlugin::Load(Bitmap& bitmap) {
    bitmap.Clear();
    Array<uint8> bytes;
    if (!ReadWholeFile(mPath, bytes)) return false;
    if (Decode(bytes.Data(), uint32(bytes.Size()), bitmap)) return true;
    gLogImages.Begin(kLogWarning) << "Image " << mPath << " could not be read.\n";
    bitmap.Clear();
    return false;
}

bool BitmapPlugin::Save(const Bitmap& bitmap) {
    Array<uint8> bytes;
    if (!Encode(bitmap, bytes)) return false;
    String error;
    if (ReplaceFileContent(mPath, bytes.Data(), bytes.Size(), &error)) return true;
    gLogImages.Begin(kLogError) << "Image " << mPath << " could not be written: " << error << "\n";
    return false;
}

bool BMPPlugin::Decode(const uint8* data, uint32 size, Bitmap& bitmap) const { return DecodeBmp(data, size, bitmap); }
bool BMPPlugin::Encode(const Bitmap& bitmap, Array<uint8>& out) const { return EncodeBmp(bitmap, out); }
bool PNGPlugin::Decode(const uint8* data, uint32 size, Bitmap& bitmap) const { return DecodePng(data, size, bitmap); }
bool PNGPlugin::Encode(const Bitmap& bitmap, Array<uint8>& out) const { return EncodePng(bitmap, out); }
bool TGAPlugin::Decode(const uint8* data, uint32 size, Bitmap& bitmap) const { return DecodeTga(data, size, bitmap); }
bool TGAPlugin::Encode(const Bitmap& bitmap, Array<uint8>& out) const { return EncodeTga(bitmap, out); }
bool JPGPlugin::Decode(const uint8* data, uint32 size, Bitmap& bitmap) const { return DecodeJpeg(data, size, bitmap); }
bool JPGPlugin::Encode(const Bitmap& bitmap, Array<uint8>& out) const { return EncodeJpeg(bitmap, out); }

// ---- BMP ----------------------------------------------------------------------------

bool DecodeBmp(const uint8* data, uint32 size, Bitmap& bitmap) {
    bitmap.Clear();
    if (!data || size < 54) return false;
    const uint32 offset = Le32(data + 10);
    const int32 width = int32(Le32(data + 18));
    const int32 height = int32(Le32(data + 22));
    const uint16 planes = Le16(data + 26);
    const uint16 bits = Le16(data + 28);
    const uint32 compression = Le32(data + 30);
    if ((bits != 24 && bits != 32) || planes != 1 || compression != 0) return false;
    if (width <= 0 || height == 0 || height == INT32_MIN) return false;
    const int64 rows = height < 0 ? -int64(height) : int64(height);
    if (!SideAccepted(width) || !SideAccepted(rows)) return false;
    // The pixels start where the file header says (writers with larger
    // information headers put them further on), never inside the headers.
    if (offset < 54 || offset > size) return false;
    const uint64 bytesPerPixel = bits / 8;
    const uint64 rowBytes = (uint64(width) * bytesPerPixel + 3) & ~uint64(3);
    if (rowBytes * uint64(rows) > uint64(size) - offset) return false;
    bitmap.AllocateForWriting(BITMAP_BGRA8, width, int32(rows));
    const bool bottomUp = height > 0;
    for (int64 fileRow = 0; fileRow < rows; ++fileRow) {
        const uint8* src = data + offset + fileRow * rowBytes;
        const int64 y = bottomUp ? rows - 1 - fileRow : fileRow;
        uint32* dst = &bitmap.mPixels8[size_t(y) * size_t(width)];
        for (int32 x = 0; x < width; ++x, src += bytesPerPixel)
            dst[x] = PackBgra(src[0], src[1], src[2], bits == 32 ? src[3] : 255);
    }
    return true;
}

bool EncodeBmp(const Bitmap& bitmap, Array<uint8>& out) {
    out.Clear();
    if (bitmap.mKind != BITMAP_BGRA8 || bitmap.IsEmpty() || bitmap.mPixels8.Size() != bitmap.GetPixelCount())
        return false;
    const uint32 pixelBytes = bitmap.GetPixelCount() * 4;
    out.Reserve(54 + pixelBytes);
    Put16(out, 19778);
    Put32(out, pixelBytes + 54);
    Put16(out, 0);
    Put16(out, 0);
    Put32(out, 54);
    Put32(out, 40);
    Put32(out, uint32(bitmap.mWidth));
    Put32(out, uint32(-bitmap.mHeight));
    Put16(out, 1);
    Put16(out, 32);
    for (int i = 0; i < 6; ++i) Put32(out, 0);
    const size_t start = out.Size();
    out.Resize(start + pixelBytes);
    for (uint32 i = 0; i < bitmap.GetPixelCount(); ++i) {
        const uint32 p = bitmap.mPixels8[i];
        uint8* dst = out.Data() + start + size_t(i) * 4;
        dst[0] = uint8(p);
        dst[1] = uint8(p >> 8);
        dst[2] = uint8(p >> 16);
        dst[3] = uint8(p >> 24);
    }
    return true;
}

// ---- TGA ----------------------------------------------------------------------------

bool DecodeTga(const uint8* data, uint32 size, Bitmap& bitmap) {
    bitmap.Clear();
    if (!data || size < 18) return false;
    const uint8 idLength = data[0];
    const uint8 mapType = data[1];
    const uint8 imageType = data[2];
    const uint32 mapLength = Le16(data + 5);
    const uint32 mapEntryBits = data[7];
    const int32 width = Le16(data + 12);
    const int32 height = Le16(data + 14);
    const uint32 bits = data[16];
    const uint8 descriptor = data[17];
    const bool rle = imageType == 10 || imageType == 11;
    const bool gray = imageType == 3 || imageType == 11;
    if (imageType != 2 && imageType != 10 && imageType != 3 && imageType != 11) return false;
    if (gray ? bits != 8 : (bits != 24 && bits != 32)) return false;
    if (mapType > 1 || !SideAccepted(width) || !SideAccepted(height)) return false;
    uint64 cursor = 18 + uint64(idLength) + (mapType == 1 ? (uint64(mapLength) * mapEntryBits + 7) / 8 : 0);
    if (cursor > size) return false;
    const uint32 bytesPerPixel = bits / 8;
    const uint64 count = uint64(width) * uint64(height);
    if (!rle && count * bytesPerPixel > size - cursor) return false;
    // A packet (a count byte and at least one pixel) covers at most 128 pixels.
    if (rle && count > (uint64(size) - cursor) / (1 + bytesPerPixel) * 128) return false;
    bitmap.Allocate(BITMAP_BGRA8, width, height);
    auto readPixel = [&](const uint8* p) {
        if (gray) return PackBgra(p[0], p[0], p[0], 255);
        return PackBgra(p[0], p[1], p[2], bytesPerPixel == 4 ? p[3] : 255);
    };
    // Pixels in file order first; placed by the origin afterwards.
    uint32* pixels = bitmap.mPixels8.Data();
    uint64 done = 0;
    while (done < count) {
        if (!rle) {
            pixels[done++] = readPixel(data + cursor);
            cursor += bytesPerPixel;
            continue;
        }
        if (cursor >= size) {
            bitmap.Clear();
            return false;
        }
        const uint8 packet = data[cursor++];
        const uint64 run = std::min<uint64>((packet & 0x7F) + 1, count - done);
        const uint64 needed = packet & 0x80 ? bytesPerPixel : run * bytesPerPixel;
        if (needed > size - cursor) {
            bitmap.Clear();
            return false;
        }
        if (packet & 0x80) {
            const uint32 value = readPixel(data + cursor);
            for (uint64 i = 0; i < run; ++i) pixels[done++] = value;
            cursor += bytesPerPixel;
        } else {
            for (uint64 i = 0; i < run; ++i, cursor += bytesPerPixel) pixels[done++] = readPixel(data + cursor);
        }
    }
    // Descriptor bit 5: rows top to bottom; bit 4: columns right to left.
    if (!(descriptor & 0x20)) {
        for (int32 y = 0; y < height / 2; ++y)
            std::swap_ranges(pixels + size_t(y) * width, pixels + size_t(y + 1) * width,
                             pixels + size_t(height - 1 - y) * width);
    }
    if (descriptor & 0x10) {
        for (int32 y = 0; y < height; ++y) std::reverse(pixels + size_t(y) * width, pixels + size_t(y + 1) * width);
    }
    return true;
}

bool EncodeTga(const Bitmap& bitmap, Array<uint8>& out) {
    out.Clear();
    if (bitmap.mKind != BITMAP_BGRA8 || bitmap.IsEmpty() || bitmap.mPixels8.Size() != bitmap.GetPixelCount() ||
        bitmap.mWidth > 65535 || bitmap.mHeight > 65535)
        return false;
    const uint8 header[18] = {0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, uint8(bitmap.mWidth), uint8(bitmap.mWidth >> 8),
                              uint8(bitmap.mHeight), uint8(bitmap.mHeight >> 8), 32, 0x28};
    for (uint8 byte : header) out.PushBack(byte);
    auto putPixel = [&](uint32 p) {
        Put32(out, p);
    };
    // Packets never cross a row.
    for (int32 y = 0; y < bitmap.mHeight; ++y) {
        const uint32* row = &bitmap.mPixels8[size_t(y) * bitmap.mWidth];
        int32 x = 0;
        while (x < bitmap.mWidth) {
            int32 run = 1;
            while (x + run < bitmap.mWidth && run < 128 && row[x + run] == row[x]) ++run;
            if (run > 1) {
                out.PushBack(uint8(0x80 | (run - 1)));
                putPixel(row[x]);
                x += run;
                continue;
            }
            int32 literal = 1;
            while (x + literal < bitmap.mWidth && literal < 128 &&
                   !(x + literal + 1 < bitmap.mWidth && row[x + literal] == row[x + literal + 1]))
                ++literal;
            out.PushBack(uint8(literal - 1));
            for (int32 i = 0; i < literal; ++i) putPixel(row[x + i]);
            x += literal;
        }
    }
    return true;
}

// ---- PNG ----------------------------------------------------------------------------

namespace {

struct PngSource {
    const uint8* data;
    uint32 size;
    uint32 cursor;
};

void PngRead(png_structp png, png_bytep out, png_size_t length) {
    PngSource* source = static_cast<PngSource*>(png_get_io_ptr(png));
    if (length > source->size - source->cursor) png_error(png, "file ends early");
    std::memcpy(out, source->data + source->cursor, length);
    source->cursor += uint32(length);
}

void PngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void PngWarning(png_structp, png_const_charp) {}

void PngWrite(png_structp png, png_bytep data, png_size_t length) {
    Array<uint8>* out = static_cast<Array<uint8>*>(png_get_io_ptr(png));
    const size_t start = out->Size();
    out->Resize(start + length);
    std::memcpy(out->Data() + start, data, length);
}
void PngFlush(png_structp) {}

// The setjmp frame holds no objects with destructors.
bool DecodePngRows(png_structp png, png_infop info, PngSource* source, Bitmap* bitmap, Array<png_bytep>* rows) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_user_limits(png, Bitmap::kMaxSide, Bitmap::kMaxSide);
    png_set_read_fn(png, source, &PngRead);
    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    const int depth = png_get_bit_depth(png, info);
    const int colorType = png_get_color_type(png, info);
    if (!SideAccepted(width) || !SideAccepted(height)) return false;
    if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (colorType == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
    if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
    const bool wide = depth == 16;
    // Images that already carry alpha need no filler (the transform costs
    // a pass over every row).
    const bool hasAlpha = (colorType & PNG_COLOR_MASK_ALPHA) || png_get_valid(png, info, PNG_INFO_tRNS);
    if (wide) png_set_swap(png);
    else png_set_bgr(png);
    if (!hasAlpha) png_set_add_alpha(png, wide ? 0xFFFF : 0xFF, PNG_FILLER_AFTER);
    if (png_get_interlace_type(png, info) != PNG_INTERLACE_NONE) png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const size_t rowBytes = png_get_rowbytes(png, info);
    if (rowBytes != size_t(width) * (wide ? 8 : 4)) return false;
    bitmap->AllocateForWriting(wide ? BITMAP_RGBA16 : BITMAP_BGRA8, int32(width), int32(height));
    uint8* base = wide ? reinterpret_cast<uint8*>(bitmap->mPixels16.Data())
                       : reinterpret_cast<uint8*>(bitmap->mPixels8.Data());
    rows->Resize(height);
    for (png_uint_32 y = 0; y < height; ++y) (*rows)[y] = base + size_t(y) * rowBytes;
    png_read_image(png, rows->Data());
    png_read_end(png, nullptr);
    return true;
}

bool EncodePngRows(png_structp png, png_infop info, const Bitmap* bitmap, Array<uint8>* out,
                   Array<png_bytep>* rows) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_write_fn(png, out, &PngWrite, &PngFlush);
    const bool wide = bitmap->mKind == BITMAP_RGBA16;
    png_set_IHDR(png, info, uint32(bitmap->mWidth), uint32(bitmap->mHeight), wide ? 16 : 8,
                 PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    if (wide)
        png_set_swap(png);
    else
        png_set_bgr(png);
    const size_t rowBytes = size_t(bitmap->mWidth) * (wide ? 8 : 4);
    const uint8* base = wide ? reinterpret_cast<const uint8*>(bitmap->mPixels16.Data())
                             : reinterpret_cast<const uint8*>(bitmap->mPixels8.Data());
    rows->Resize(size_t(bitmap->mHeight));
    for (int32 y = 0; y < bitmap->mHeight; ++y) (*rows)[y] = const_cast<uint8*>(base + size_t(y) * rowBytes);
    png_write_image(png, rows->Data());
    png_write_end(png, nullptr);
    return true;
}

}  // namespace

bool DecodePng(const uint8* data, uint32 size, Bitmap& bitmap) {
    bitmap.Clear();
    if (!data || size < 8 || png_sig_cmp(data, 0, 8) != 0) return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, &PngError, &PngWarning);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    PngSource source{data, size, 0};
    Array<png_bytep> rows;
    const bool decoded = info && DecodePngRows(png, info, &source, &bitmap, &rows);
    png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    if (!decoded) bitmap.Clear();
    return decoded;
}

bool EncodePng(const Bitmap& bitmap, Array<uint8>& out) {
    out.Clear();
    if (bitmap.IsEmpty()) return false;
    if (bitmap.mKind == BITMAP_BGRA8 ? bitmap.mPixels8.Size() != bitmap.GetPixelCount()
                                     : bitmap.mKind != BITMAP_RGBA16 || bitmap.mPixels16.Size() != bitmap.GetPixelCount())
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, &PngError, &PngWarning);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    Array<png_bytep> rows;
    const bool encoded = info && EncodePngRows(png, info, &bitmap, &out, &rows);
    png_destroy_write_struct(&png, info ? &info : nullptr);
    if (!encoded) out.Clear();
    return encoded;
}

// ---- JPEG ---------------------------------------------------------------------------

namespace {

struct JpegError {
    jpeg_error_mgr manager;
    jmp_buf jump;
};

void JpegErrorExit(j_common_ptr info) { longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1); }
void JpegMessage(j_common_ptr) {}

bool DecodeJpegRows(jpeg_decompress_struct* info, JpegError* error, const uint8* data, uint32 size, Bitmap* bitmap) {
    if (setjmp(error->jump)) return false;
    jpeg_create_decompress(info);
    jpeg_mem_src(info, data, size);
    if (jpeg_read_header(info, TRUE) != JPEG_HEADER_OK) return false;
    if (!SideAccepted(info->image_width) || !SideAccepted(info->image_height)) return false;
    info->out_color_space = JCS_EXT_BGRA;
    jpeg_start_decompress(info);
    if (info->output_components != 4 || info->output_width != info->image_width ||
        info->output_height != info->image_height)
        return false;
    bitmap->AllocateForWriting(BITMAP_BGRA8, int32(info->output_width), int32(info->output_height));
    while (info->output_scanline < info->output_height) {
        JSAMPROW row = reinterpret_cast<JSAMPROW>(&bitmap->mPixels8[size_t(info->output_scanline) * info->output_width]);
        if (jpeg_read_scanlines(info, &row, 1) != 1) return false;
    }
    jpeg_finish_decompress(info);
    return true;
}

}  // namespace

bool DecodeJpeg(const uint8* data, uint32 size, Bitmap& bitmap) {
    bitmap.Clear();
    if (!data || size < 4) return false;
    jpeg_decompress_struct info;
    std::memset(&info, 0, sizeof(info));
    JpegError error;
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = &JpegErrorExit;
    error.manager.output_message = &JpegMessage;
    const bool decoded = DecodeJpegRows(&info, &error, data, size, &bitmap);
    jpeg_destroy_decompress(&info);
    if (!decoded) bitmap.Clear();
    return decoded;
}

namespace {

bool EncodeJpegRows(jpeg_compress_struct* info, JpegError* error, const Bitmap* bitmap, unsigned char** buffer,
                    unsigned long* length) {
    if (setjmp(error->jump)) return false;
    jpeg_create_compress(info);
    jpeg_mem_dest(info, buffer, length);
    info->image_width = JDIMENSION(bitmap->mWidth);
    info->image_height = JDIMENSION(bitmap->mHeight);
    info->input_components = 4;
    info->in_color_space = JCS_EXT_BGRA;
    jpeg_set_defaults(info);
    jpeg_set_quality(info, 95, TRUE);
    jpeg_start_compress(info, TRUE);
    while (info->next_scanline < info->image_height) {
        JSAMPROW row = reinterpret_cast<JSAMPROW>(
            const_cast<uint32*>(&bitmap->mPixels8[size_t(info->next_scanline) * info->image_width]));
        jpeg_write_scanlines(info, &row, 1);
    }
    jpeg_finish_compress(info);
    return true;
}

}  // namespace

bool EncodeJpeg(const Bitmap& bitmap, Array<uint8>& out) {
    out.Clear();
    if (bitmap.mKind != BITMAP_BGRA8 || bitmap.IsEmpty() || bitmap.mPixels8.Size() != bitmap.GetPixelCount())
        return false;
    jpeg_compress_struct info;
    std::memset(&info, 0, sizeof(info));
    JpegError error;
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = &JpegErrorExit;
    error.manager.output_message = &JpegMessage;
    unsigned char* buffer = nullptr;
    unsigned long length = 0;
    const bool encoded = EncodeJpegRows(&info, &error, &bitmap, &buffer, &length);
    jpeg_destroy_compress(&info);
    if (encoded) {
        out.Resize(length);
        std::memcpy(out.Data(), buffer, length);
    }
    std::free(buffer);
    return encoded;
}
