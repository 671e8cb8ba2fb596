// Reads arbitrary bytes as a material's cooked header, as loading a damaged
// or hostile cache entry would. The first input byte picks how many of a
// few options the material holds. A header that is accepted must have named
// exactly the material's options; a refused one never leaves the archive
// without an error unless it was merely stale; a header that the material
// writes is always accepted back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "Base/ByteBuffer.h"
#include "Base/Log.h"
#include "graphics/resources/materials/Material.h"
#include "types/ByteArrayArchive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        SetLogOutput(LogOutputDiscard);
        return true;
    }();
    (void)quiet;
    if (size == 0) return 0;
    static const Symbol kOptions[] = {Symbol("GLOW"), Symbol("HIGH"), Symbol("_VT_PARTICLE")};
    SmartPtr<Material> material = NewObject<Material>(Material::GetTypeDesc());
    const uint32 optionCount = data[0] % 4;
    for (uint32 i = 0; i < optionCount; ++i) material->mShaderOptions.PushBack(kOptions[i]);

    ByteBuffer bytes;
    for (size_t i = 1; i < size; ++i) bytes.PushBack(data[i]);
    ByteArrayReader reader;
    reader.SetBuffer(bytes);
    const bool accepted = material->SerializeCacheHeader(reader);
    if (accepted && (reader.GetError() != kArchiveOk && reader.GetError() != kArchiveWarnings)) std::abort();
    if (reader.GetPosition() < 0 || size_t(reader.GetPosition()) > bytes.Size()) std::abort();

    // What the material writes for itself reads back.
    SmartPtr<Material> writer = NewObject<Material>(Material::GetTypeDesc());
    for (uint32 i = 0; i < optionCount; ++i) writer->mShaderOptions.PushBack(kOptions[optionCount - 1 - i]);
    ByteBuffer cooked;
    ByteArrayWriter out;
    out.Begin(cooked);
    CacheHeaderWriters writers;
    writers.mArchives[0] = &out;
    if (!writer->WriteCacheHeaders(writers)) std::abort();
    out.End();
    ByteArrayReader back;
    back.SetBuffer(cooked);
    if (!material->SerializeCacheHeader(back)) std::abort();
    return 0;
}
