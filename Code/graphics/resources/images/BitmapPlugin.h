#pragma once
// Bitmap plug-ins: registered objects that read and write one file format,
// chosen by the file's extension (compared exactly, case included):
//
//   ".tga"  "/NE/Types/GraphicsRes/TGAPlugin"   24/32-bit, raw and RLE
//   ".bmp"  "/NE/Types/BitmapPlugins/BMPPlugin" 24/32-bit uncompressed
//   ".png"  "/NE/Types/BitmapPlugins/PNGPlugin" 8 and 16 bits per channel
//   ".jpg"  "/NE/Types/BitmapPlugins/JPGPlugin" 8-bit colour (written at quality 95, no alpha)
//
// Files are read whole and decoded from memory; the Decode* functions are
// the decoders themselves (what the fuzz targets feed). Decoders refuse
// sides above Bitmap::kMaxSide and pixel data past the end of the file, and
// leave the bitmap empty (0 x 0) whenever they answer false. Encoders write
// to memory; Save replaces the file's content as a whole.
#include "Base/Array.h"
#include "Base/String.h"
#include "types/Object.h"
#include "types/TypeDecl.h"

class Bitmap;
struct TypeList;
template <class T>
class SmartPtr;

class BitmapPlugin : public Object {
    NS_DECLARE_CLASS(BitmapPlugin, Object)
public:
    virtual void SetPath(const String& path) { mPath = path; }
    // Reads the file into the bitmap.
    virtual bool Load(Bitmap& bitmap);
    // Writes the bitmap (of a kind the plug-in takes) to the file.
    virtual bool Save(const Bitmap& bitmap);
    virtual bool SupportsFloat() const { return false; }
    virtual bool Supports16Bit() const { return false; }

    // Format work on bytes: false when the bytes are refused (bitmap empty).
    virtual bool Decode(const uint8* data, uint32 size, Bitmap& bitmap) const = 0;
    virtual bool Encode(const Bitmap& bitmap, Array<uint8>& out) const = 0;

    const String& GetPath() const { return mPath; }

protected:
    String mPath;
};

class BMPPlugin : public BitmapPlugin {
    NS_DECLARE_CLASS(BMPPlugin, BitmapPlugin)
public:
    bool Decode(const uint8* data, uint32 size, Bitmap& bitmap) const override;
    bool Encode(const Bitmap& bitmap, Array<uint8>& out) const override;
};

class PNGPlugin : public BitmapPlugin {
    NS_DECLARE_CLASS(PNGPlugin, BitmapPlugin)
public:
    bool Supports16Bit() const override { return true; }
    bool Decode(const uint8* data, uint32 size, Bitmap& bitmap) const override;
    bool Encode(const Bitmap& bitmap, Array<uint8>& out) const override;
};

class TGAPlugin : public BitmapPlugin {
    NS_DECLARE_CLASS(TGAPlugin, BitmapPlugin)
public:
    bool Decode(const uint8* data, uint32 size, Bitmap& bitmap) const override;
    // 32-bit, run-length encoded, rows top to bottom.
    bool Encode(const Bitmap& bitmap, Array<uint8>& out) const override;
};

class JPGPlugin : public BitmapPlugin {
    NS_DECLARE_CLASS(JPGPlugin, BitmapPlugin)
public:
    bool Decode(const uint8* data, uint32 size, Bitmap& bitmap) const override;
    bool Encode(const Bitmap& bitmap, Array<uint8>& out) const override;
};

// The decoders and encoders without a plug-in object.
bool DecodeBmp(const uint8* data, uint32 size, Bitmap& bitmap);
bool EncodeBmp(const Bitmap& bitmap, Array<uint8>& out);
bool DecodePng(const uint8* data, uint32 size, Bitmap& bitmap);
bool EncodePng(const Bitmap& bitmap, Array<uint8>& out);
bool DecodeTga(const uint8* data, uint32 size, Bitmap& bitmap);
bool EncodeTga(const Bitmap& bitmap, Array<uint8>& out);
bool DecodeJpeg(const uint8* data, uint32 size, Bitmap& bitmap);
bool EncodeJpeg(const Bitmap& bitmap, Array<uint8>& out);

// The plug-in for a path's extension, created into holder with the path
// set; null (holder empty) for an unknown extension or a plug-in type that
// is not registered.
BitmapPlugin* CreateBitmapPlugin(const String& path, SmartPtr<Object>& holder);

// Adds BitmapPlugin and the four plug-ins.
void AddBitmapPluginTypes(TypeList& list);
