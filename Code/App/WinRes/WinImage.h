#pragma once
// Image resources of the WinRes module ("/NE/Types/WinRes/"):
//
//   WinBitmap, WinIcon, WinCursor   file-data resources: the resource's name
//                                   is the engine path of its image file;
//                                   the cache holds the file's bytes, loading
//                                   decodes them into a handle and frees them
//   WinIconEx                       an optional icon for toolbars
//   WinImageList                    an image list made of icons
//   WinAnimSequence                 an icon animation
#include "App/WinRes/WinPlatform.h"
#include "Base/Array.h"
#include "Base/Types.h"
#include "resources/ResourceRef.h"
#include "types/ResourceBase.h"
#include "types/TypeDecl.h"

// Largest image file accepted into or out of the cache.
constexpr uint32 kMaxImageFileBytes = 32u * 1024u * 1024u;

// The bitmap description (type, width, height, bytes per row, planes, bits
// per pixel, bits pointer).
struct BitmapInfo {
    int32 mType = 0;
    int32 mWidth = 0;
    int32 mHeight = 0;
    int32 mWidthBytes = 0;
    uint16 mPlanes = 0;
    uint16 mBitsPixel = 0;
    const void* mBits = nullptr;
};

// The common part of the three file-data resources (not a registered class
// of its own: the three register with ResourceBase as their parent).
class WinFileImage : public ResourceBase {
public:
    WinFileImage() = default;
    ~WinFileImage() override;

    const bool* GetPlatformFlags() const override;
    // Reads the source file's bytes (the resource's engine path) into the
    // first header archive after the version: byte count, then the bytes.
    bool WriteCacheHeaders(const CacheHeaderWriters& writers) override;
    // Version, then the byte count and the bytes (refused above the size limit).
    bool SerializeCacheHeader(Archive& archive) override;
    // Makes the handle from the bytes read with the header.
    bool FinishCacheLoad() override;
    // Development path: reads the source file and makes the handle.
    bool LoadFromSource() override;

    bool HasFileData() const { return true; }
    // Makes the handle from file bytes; the held bytes are freed afterwards.
    bool CreateFromBytes(const uint8* data, uint32 size);
    bool CreateFromCacheData();
    // The engine path of the image file: the path of the resource's named type.
    String GetSourcePath() const;
    WinHandle GetHandle() const { return mHandle; }

    WinHandle mHandle = 0;
    uint32 mByteCount = 0;
    Array<uint8> mDataBytes;

protected:
    // Decodes the bytes into the handle; false when they do not decode.
    virtual bool DecodeToHandle(const uint8* data, uint32 size) = 0;
};

class WinBitmap : public WinFileImage {
    NS_DECLARE_CLASS(WinBitmap, ResourceBase)
public:
    const char* const* GetSourceExtensions() const override;  // ".bmp", ".jpg"
    uint32 GetVersion() const override;                       // 2
    BitmapInfo mInfo;

protected:
    bool DecodeToHandle(const uint8* data, uint32 size) override;
};

class WinIcon : public WinFileImage {
    NS_DECLARE_CLASS(WinIcon, ResourceBase)
public:
    const char* const* GetSourceExtensions() const override;  // ".ico"
    uint32 GetVersion() const override;                       // 2

protected:
    bool DecodeToHandle(const uint8* data, uint32 size) override;
};

class WinCursor : public WinFileImage {
    NS_DECLARE_CLASS(WinCursor, ResourceBase)
public:
    const char* const* GetSourceExtensions() const override;  // ".cur"
    uint32 GetVersion() const override;                       // 3

protected:
    bool DecodeToHandle(const uint8* data, uint32 size) override;
};

class WinIconEx : public ResourceBase {
    NS_DECLARE_CLASS(WinIconEx, ResourceBase)
public:
    void SerializeProperties(Archive& archive) override;
    // True when an icon is referenced and loaded (a pending one is loaded now).
    virtual bool IsIconReady();

    TypeRes mIcon;
};

class WinImageList : public ResourceBase {
    NS_DECLARE_CLASS(WinImageList, ResourceBase)
public:
    enum ImageType : int32 { BITMAP = 0, ICON = 1 };
    enum ColorDepth : int32 {
        FOUR_BIT_COLOR = 0,
        EIGHT_BIT_COLOR = 1,
        SIXTEEN_BIT_COLOR = 2,
        TWENTY_FOUR_BIT_COLOR = 3,
        THIRTY_TWO_BIT_COLOR = 4,
    };

    WinImageList() = default;
    ~WinImageList() override;

    void SerializeProperties(Archive& archive) override;
    void OnLoaded() override;
    // Creates the list and appends every icon; false at the first icon that
    // is missing or not loaded (the partly filled list is kept).
    bool LoadHandles();
    // The creation flags: colour depth, plus the mask flag (1) for icons.
    uint32 GetCreateFlags() const;

    WinHandle mHandle = 0;
    int32 mImageWidth = 32;
    int32 mImageHeight = 32;
    ImageType mType = ICON;
    ColorDepth mBpp = FOUR_BIT_COLOR;
    Array<TypeRes> mImages;
};

class WinAnimSequence : public ResourceBase {
    NS_DECLARE_CLASS(WinAnimSequence, ResourceBase)
public:
    void SerializeProperties(Archive& archive) override;
    void OnLoaded() override;
    // False without icons or at the first icon that does not load.
    bool LoadHandles();

    Array<TypeRes> mIcons;
    uint32 mSpeed = 5;
};
