// Video textures: the options the player reads and the cache entry that
// carries the video file's bytes.
#include <cstring>

#include "Base/Log.h"
#include "Base/Memory.h"
#include "Base/Platform/ChildProcess.h"
#include "Base/Platform/FileSystem.h"
#include "resources/cache/CacheMgr.h"
#include "graphics/resources/textures/TextureTypes.h"
#include "types/Archive.h"
#include "types/ObjectType.h"
#include "types/Serializers.h"

namespace {

constexpr const char* kVideoVolumeTypeNames = "VT_EFFECTS, VT_VOICE";

}  // namespace

VideoTexture::VideoTexture() { mColorSpace = CS_LINEAR; }

VideoTexture::~VideoTexture() { FreeVideoData(); }

uint32 VideoTexture::GetVersion() const { return 7; }
int32 VideoTexture::GetLoadPriority() const { return 80; }
int32 VideoTextureSlow::GetLoadPriority() const { return 81; }
const bool* VideoTexture::GetPlatformFlags() const { return ResourceBase::GetPlatformFlags(); }
uint32 VideoTexture::GetDataMemorySize(int32) const { return mDataSize; }

void VideoTexture::SerializeProperties(Archive& archive) {
    archive.BeginGroup("Texture", 2);
    Texture::SerializeProperties(archive);
    archive.EndGroup();
    NS_PROPERTY(archive, mAutoPlay, "Start video if rendered");
    NS_PROPERTY(archive, mLoop, "Loop video");
    NS_PROPERTY(archive, mEnableAudio, "Enable audio even when not fullscreen");
    NS_PROPERTY(archive, mAutoStopDelay, "Stop video if unrendered for this long; 0 disables [seconds]",
                PropRange(0.0f, 60.0f));
    NS_PROPERTY(archive, mFrameRateOverride, "Force specific playback rate; 0 use file default [FPS]",
                PropRange(0.0f, 60.0f));
    NS_PROPERTY(archive, mMuteGameAudio, "Mutes game if fullscreen");
    NS_PROPERTY(archive, mPauseOnLastFrame, "Freeze on video's last frame when finished playing");
    NS_PROPERTY(archive, mGrayscale, "Grayscale");
    NS_PROPERTY(archive, mAllowSkip, "Allow bink to be skipped by button press");
    NS_PROPERTY(archive, mAllowPlayDuringPause, "Allow the bink to continue playing when the game is paused");
    NS_PROPERTY(archive, mLocalized, "This bink will assign localized sound tracks");
    NS_PROPERTY(archive, mVolumeType, "Type of volume that the audio volume should be controlled by",
                PropEnum(kVideoVolumeTypeNames));
}

bool VideoTexture::SerializeCacheHeader(Archive& archive) {
    if (!ResourceBase::SerializeCacheHeader(archive)) return false;
    bool streaming = mEnableStreaming;
    const uint32 mark = archive.RefusedMark();
    archive.SerializeBool(streaming);
    if (archive.IsLoading()) {
        if (archive.RefusedMark() != mark || archive.HasFailed()) return false;
        if (streaming != mEnableStreaming) {
            archive.Fail(kArchiveOutdated);
            return false;
        }
        FreeVideoData();
        mDataSize = 0;
    }
    mStreamMode = 0;
    if (!mEnableStreaming) archive.SerializeUInt32(mDataSize);
    return !archive.HasFailed();
}

void VideoTexture::FreeVideoData() {
    if (mData && mOwnsData) ResourceFree(mData);
    mData = nullptr;
    mBodyRead = false;
}

bool VideoTexture::ReadCacheBody(CacheHandle* body) {
    if (mDataSize == 0) return ResourceBase::ReadCacheBody(body);
    if (!body) return false;
    // The count is outside input: the body must hold it before a block of
    // that size is asked for.
    const uint64 size = body->GetSize();
    if (size < mDataSize) {
        gLogTextures.Begin(kLogError) << "Video texture " << GetFullName() << ": its cached video holds " << size
                                      << " bytes where the header promises " << mDataSize << ".\n";
        return false;
    }
    if (!mData) {
        mData = static_cast<uint8*>(ResourceAlloc(mDataSize, 16));
        mOwnsData = true;
    }
    if (body->Read(mData, mDataSize) == kCacheReadFailed) return false;
    mBodyRead = true;
    return ResourceBase::ReadCacheBody(nullptr);
}

bool VideoTexture::FinishCacheLoad() {
    mBodyRead = false;
    return ResourceBase::FinishCacheLoad();
}

void VideoTexture::ReleaseData() {
    FreeVideoData();
    Texture::ReleaseData();
}

bool VideoTexture::ReadVideoSource(Array<uint8>& out) const {
    out.Free();
    ObjectType* type = GetType();
    if (!type) return false;
    ScopedName name = GetScopedName();
    if (name.mScope.IsEmpty()) name.mScope = type->GetScope();
    const String path = MakeSystemPath(name.ToString());
    if (path.IsEmpty()) return false;
    FileHandle file = OpenFile(path, 0);
    if (!file) {
        gLogTextures.Begin(kLogError) << "Video texture " << GetFullName() << ": cannot open " << path << ".\n";
        return false;
    }
    const uint64 size = GetFileSizeByHandle(file);
    bool ok = size < 0xFFFFFFFFu;
    if (!ok)
        gLogTextures.Begin(kLogError) << "Video texture " << GetFullName() << ": " << path
                                      << " is too large to hold in memory.\n";
    if (ok) {
        out.Resize(size_t(size));
        ok = size == 0 || ReadFileExact(file, out.Data(), size);
    }
    CloseHandleAndClear(file);
    if (!ok) out.Free();
    return ok;
}

bool VideoTexture::WriteCacheHeaders(const CacheHeaderWriters& writers) {
    mCookedBody.Free();
    // A streamed video is played from its file: the entry holds no bytes.
    if (!mEnableStreaming && !ReadVideoSource(mCookedBody)) return false;
    if (!ResourceBase::WriteCacheHeaders(writers)) return false;
    uint32 size = uint32(mCookedBody.Size());
    for (Archive* archive : writers.mArchives) {
        if (!archive) continue;
        bool streaming = mEnableStreaming;
        archive->SerializeBool(streaming);
        if (!streaming) archive->SerializeUInt32(size);
    }
    return true;
}

const Array<uint8>& VideoTexture::GetCookedCacheBody(uint32) const { return mCookedBody; }

bool VideoTexture::LoadFromSource() {
    FreeVideoData();
    mDataSize = 0;
    if (mEnableStreaming) return true;
    Array<uint8> bytes;
    if (!ReadVideoSource(bytes)) return false;
    if (bytes.IsEmpty()) return true;
    mDataSize = uint32(bytes.Size());
    mData = static_cast<uint8*>(ResourceAlloc(mDataSize, 16));
    mOwnsData = true;
    std::memcpy(mData, bytes.Data(), mDataSize);
    return true;
}
