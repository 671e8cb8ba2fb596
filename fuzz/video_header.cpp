// Reads arbitrary bytes as a video texture's cooked header, as loading a
// damaged or hostile cache entry would. The first input byte picks whether
// the video is streamed. An accepted header never leaves the archive with
// an error, a streamed video never holds a byte count, nothing is
// allocated from the count, and the header the video writes reads back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "Base/ByteBuffer.h"
#include "Base/Log.h"
#include "graphics/resources/textures/TextureTypes.h"
#include "types/ByteArrayArchive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        SetLogOutput(LogOutputDiscard);
        return true;
    }();
    (void)quiet;
    if (size == 0) return 0;
    SmartPtr<VideoTexture> video = NewObject<VideoTexture>(VideoTexture::GetTypeDesc());
    video->mEnableStreaming = (data[0] & 1) != 0;

    ByteBuffer bytes;
    for (size_t i = 1; i < size; ++i) bytes.PushBack(data[i]);
    ByteArrayReader reader;
    reader.SetBuffer(bytes);
    const bool accepted = video->SerializeCacheHeader(reader);
    if (accepted && reader.GetError() != kArchiveOk) std::abort();
    if (reader.GetPosition() < 0 || size_t(reader.GetPosition()) > bytes.Size()) std::abort();
    if (video->mEnableStreaming && video->GetDataSize() != 0) std::abort();
    if (video->GetData() != nullptr) std::abort();

    // What the video writes for itself reads back (a held video with a
    // count, a streamed one without).
    SmartPtr<VideoTexture> writer = NewObject<VideoTexture>(VideoTexture::GetTypeDesc());
    writer->mEnableStreaming = video->mEnableStreaming;
    writer->mDataSize = writer->mEnableStreaming ? 0 : uint32(size);
    ByteBuffer cooked;
    ByteArrayWriter out;
    out.Begin(cooked);
    if (!writer->SerializeCacheHeader(out)) std::abort();
    out.End();
    ByteArrayReader back;
    back.SetBuffer(cooked);
    if (!video->SerializeCacheHeader(back)) std::abort();
    if (video->GetDataSize() != writer->mDataSize) std::abort();
    return 0;
}
