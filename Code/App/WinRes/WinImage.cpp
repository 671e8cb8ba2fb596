#include "App/WinRes/WinImage.h"

#include "Base/Platform/FileSystem.h"
#include "Base/Platform/ChildProcess.h"
#include "App/WinRes/ImageReader.h"
#include "App/WinRes/WinGdi.h"
#include "Base/Log.h"
#include "Base/String.h"
#include "types/Archive.h"
#include "types/ObjectType.h"
#include "types/Serializers.h"

NS_IMPLEMENT_CLASS(WinBitmap, ResourceBase, "/NE/Types/WinRes/")
NS_IMPLEMENT_CLASS(WinIcon, ResourceBase, "/NE/Types/WinRes/")
NS_IMPLEMENT_CLASS(WinCursor, ResourceBase, "/NE/Types/WinRes/")
NS_IMPLEMENT_CLASS(WinIconEx, ResourceBase, "/NE/Types/WinRes/")
NS_IMPLEMENT_CLASS(WinImageList, ResourceBase, "/NE/Types/WinRes/")
NS_IMPLEMENT_CLASS(WinAnimSequence, ResourceBase, "/NE/Types/WinRes/")

namespace {

// Reads a whole file (bounded by kMaxImageFileBytes); false when it cannot
// be opened, is too large or cannot be read exactly.
bool ReadImageFile(const String& systemPath, Array<uint8>& out) {
    out.Clear();
    FileHandle file = OpenFile(systemPath, 0);
    if (!file) return false;
    const uint64 size = GetFileSizeByHandle(file);
    bool ok = true;
    if (size > kMaxImageFileBytes) {
        gLogWinRes.Print(kLogError, "Image file '%s' is larger than %u bytes", systemPath.CStr(), kMaxImageFileBytes);
        ok = false;
    } else if (size) {
        out.Resize(size_t(size));
        ok = ReadFileExact(file, out.Data(), size);
    }
    CloseHandleAndClear(file);
    if (!ok) out.Clear();
    return ok;
}

void SerializeIconRefs(Archive& archive, PropertyDecl& decl, Array<TypeRes>& icons) {
    archive.SetPropertyName(&decl);
    const ObjectType* required = WinIcon::GetTypeDesc();
    SerializeArray(archive, icons, false, [required](Archive& a, TypeRes& r) { SerializeTypeRes(a, r, required); });
}

}  // namespace

// ---------------------------------------------------------------------------
// File-data resources

WinFileImage::~WinFileImage() {
    if (mHandle) WinPlatform::DestroyImage(mHandle);
}

const bool* WinFileImage::GetPlatformFlags() const {
    static const bool kFirstPlatformOnly[CacheHeaderWriters::kPlatformCount] = {true};
    return kFirstPlatformOnly;
}

String WinFileImage::GetSourcePath() const {
    ObjectType* type = GetType();
    if (type && type->IsNamed()) return type->GetPath();
    return GetFullName();
}

bool WinFileImage::WriteCacheHeaders(const CacheHeaderWriters& writers) {
    if (!ResourceBase::WriteCacheHeaders(writers)) return false;
    Archive* first = writers.mArchives[0];
    if (!first) return true;
    const String systemPath = MakeSystemPath(GetSourcePath());
    if (systemPath.IsEmpty() || !ReadImageFile(systemPath, mDataBytes)) return false;
    mByteCount = uint32(mDataBytes.Size());
    first->SerializeUInt32(mByteCount);
    if (mByteCount) first->SerializeBytes(mDataBytes.Data(), mByteCount);
    mDataBytes.Clear();
    return first->mError == kArchiveOk;
}

bool WinFileImage::SerializeCacheHeader(Archive& archive) {
    if (!ResourceBase::SerializeCacheHeader(archive)) return false;
    if (archive.IsSaving()) mByteCount = uint32(mDataBytes.Size());
    archive.SerializeUInt32(mByteCount);
    if (archive.HasFailed()) return false;
    if (archive.IsLoading()) {
        if (mByteCount > kMaxImageFileBytes) {
            gLogWinRes.Print(kLogError, "Cached image '%s' claims %u bytes; refused", GetSourcePath().CStr(), mByteCount);
            mByteCount = 0;
            archive.Fail(kArchiveFailed);
            return false;
        }
        mDataBytes.Clear();
        mDataBytes.Resize(mByteCount);
    }
    if (mByteCount) archive.SerializeBytes(mDataBytes.Data(), mByteCount);
    if (archive.mError != kArchiveOk) {
        mDataBytes.Clear();
        return false;
    }
    return true;
}

bool WinFileImage::FinishCacheLoad() {
    if (!ResourceBase::FinishCacheLoad()) return false;
    return CreateFromCacheData();
}

bool WinFileImage::LoadFromSource() {
    const String systemPath = MakeSystemPath(GetSourcePath());
    if (systemPath.IsEmpty() || !ReadImageFile(systemPath, mDataBytes)) {
        gLogWinRes.Print(kLogError, "Image file of '%s' could not be read", GetSourcePath().CStr());
        return false;
    }
    mByteCount = uint32(mDataBytes.Size());
    return CreateFromCacheData();
}

bool WinFileImage::CreateFromCacheData() {
    const bool ok = mDataBytes.Size() != 0 && DecodeToHandle(mDataBytes.Data(), uint32(mDataBytes.Size()));
    mDataBytes.Clear();
    return ok;
}

bool WinFileImage::CreateFromBytes(const uint8* data, uint32 size) {
    mDataBytes.Clear();
    if (!data || !size || size > kMaxImageFileBytes) return false;
    mDataBytes.Resize(size);
    for (uint32 i = 0; i < size; ++i) mDataBytes[i] = data[i];
    mByteCount = size;
    return CreateFromCacheData();
}

const char* const* WinBitmap::GetSourceExtensions() const {
    static const char* const kExtensions[] = {".bmp", ".jpg", nullptr};
    return kExtensions;
}
uint32 WinBitmap::GetVersion() const { return 2; }

bool WinBitmap::DecodeToHandle(const uint8* data, uint32 size) {
    DecodedImage image;
    const ImageFormat format = DetectImageFormat(data, size);
    bool ok = false;
    if (format == kImageBmp) ok = ReadBmpImage(data, size, image);
    else if (format == kImageJpeg) ok = ReadJpegImage(data, size, image);
    else gLogWinRes.Print(kLogError, "Bitmap '%s' is neither a bitmap nor a JPEG file", GetSourcePath().CStr());
    if (!ok) return false;
    if (mHandle) WinPlatform::DestroyImage(mHandle);
    mHandle = WinPlatform::CreateBitmapFromImage(image);
    if (!mHandle) return false;
    const DecodedImage* held = WinPlatform::GetImage(mHandle);
    mInfo = BitmapInfo();
    mInfo.mWidth = held->mWidth;
    mInfo.mHeight = held->mHeight;
    mInfo.mWidthBytes = held->mWidth * 4;
    mInfo.mPlanes = 1;
    mInfo.mBitsPixel = 32;
    mInfo.mBits = held->mPixels.Data();
    return true;
}

const char* const* WinIcon::GetSourceExtensions() const {
    static const char* const kExtensions[] = {".ico", nullptr};
    return kExtensions;
}
uint32 WinIcon::GetVersion() const { return 2; }

bool WinIcon::DecodeToHandle(const uint8* data, uint32 size) {
    DecodedImage image;
    if (!ReadIconImage(data, size, false, image)) return false;
    if (mHandle) WinPlatform::DestroyImage(mHandle);
    mHandle = WinPlatform::CreateIconFromImage(image, false);
    return mHandle != 0;
}

const char* const* WinCursor::GetSourceExtensions() const {
    static const char* const kExtensions[] = {".cur", nullptr};
    return kExtensions;
}
uint32 WinCursor::GetVersion() const { return 3; }

bool WinCursor::DecodeToHandle(const uint8* data, uint32 size) {
    DecodedImage image;
    if (!ReadIconImage(data, size, true, image)) return false;
    if (mHandle) WinPlatform::DestroyImage(mHandle);
    mHandle = WinPlatform::CreateIconFromImage(image, true);
    return mHandle != 0;
}

// ---------------------------------------------------------------------------
// Composite resources

void WinIconEx::SerializeProperties(Archive& archive) {
    ResourceBase::SerializeProperties(archive);
    static constinit PropertyDecl sIcon = PropertyDecl::Member("mIcon", "Optional icon used in toolbar.");
    archive.SetPropertyName(&sIcon);
    SerializeTypeRes(archive, mIcon, WinIcon::GetTypeDesc());
}

bool WinIconEx::IsIconReady() { return mIcon.GetObject() && EnsureResourceLoaded(mIcon); }

WinImageList::~WinImageList() {
    if (mHandle) WinPlatform::DestroyImageList(mHandle);
}

void WinImageList::SerializeProperties(Archive& archive) {
    ResourceBase::SerializeProperties(archive);
    NS_PROPERTY(archive, mImageWidth, "Width in pixels of an image in the list.");
    NS_PROPERTY(archive, mImageHeight, "Height in pixels of an image in the list.");
    NS_PROPERTY(archive, mType, "Icons or bitmaps; currently only icons support transparency.", PropEnum("BITMAP, ICON"));
    NS_PROPERTY(archive, mBpp, "The color bit depth of each image in the list.",
                PropEnum("FOUR_BIT_COLOR, EIGHT_BIT_COLOR, SIXTEEN_BIT_COLOR, TWENTY_FOUR_BIT_COLOR, THIRTY_TWO_BIT_COLOR"));
    static constinit PropertyDecl sImages =
        PropertyDecl::Member("mImages", "List of images, must all be same size, type and depth.");
    SerializeIconRefs(archive, sImages, mImages);
}

uint32 WinImageList::GetCreateFlags() const {
    static const uint32 kDepth[5] = {0, 8, 16, 24, 32};
    uint32 flags = (mBpp >= 0 && mBpp < 5) ? kDepth[mBpp] : 0;
    if (mType == ICON) flags |= 1u;
    return flags;
}

bool WinImageList::LoadHandles() {
    if (mHandle) WinPlatform::DestroyImageList(mHandle);
    const int32 count = int32(mImages.Size());
    mHandle = WinPlatform::CreateImageList(mImageWidth, mImageHeight, GetCreateFlags(), count, count);
    if (!mHandle) return false;
    for (const TypeRes& entry : mImages) {
        if (!entry.GetObject() || !EnsureResourceLoaded(entry)) return false;
        WinIcon* icon = entry.GetAs<WinIcon>();
        if (!icon || !icon->GetHandle()) return false;
        WinPlatform::ImageListReplaceIcon(mHandle, -1, icon->GetHandle());
    }
    return true;
}

void WinImageList::OnLoaded() { FinishLoad(*this, LoadHandles()); }

void WinAnimSequence::SerializeProperties(Archive& archive) {
    ResourceBase::SerializeProperties(archive);
    static constinit PropertyDecl sIcons = PropertyDecl::Member("mIcons", "Individual icons which makes up the animation.");
    SerializeIconRefs(archive, sIcons, mIcons);
    NS_PROPERTY(archive, mSpeed, "Frames per sec\n");
}

bool WinAnimSequence::LoadHandles() {
    if (mIcons.IsEmpty()) return false;
    for (const TypeRes& entry : mIcons)
        if (!EnsureResourceLoaded(entry)) return false;
    return true;
}

void WinAnimSequence::OnLoaded() { FinishLoad(*this, LoadHandles()); }
