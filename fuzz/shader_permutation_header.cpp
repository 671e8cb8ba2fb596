// Reads arbitrary bytes as a shader permutation's cache entry (CacheInput.h:
// header length, header, body). Whatever loads must keep no more conditions
// than descriptors, driver data whose lengths sum to its size, and answer
// every key inside its arrays.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "Base/ByteBuffer.h"
#include "Base/Log.h"
#include "Base/Memory.h"
#include "graphics/resources/shaders/ShaderPermutation.h"
#include "types/MemoryArchive.h"
#include "types/ObjectType.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        SetLogOutput(LogOutputDiscard);
        return true;
    }();
    (void)quiet;
    if (size < 4) return 0;
    uint32_t headerSize = 0;
    std::memcpy(&headerSize, data, 4);
    if (headerSize > size - 4) return 0;
    SmartPtr<Object> object;
    ShaderPermutation::GetTypeDesc()->Create(object, &gHeapBase);
    ShaderPermutation* permutation = ObjectCast<ShaderPermutation>(object.Get());
    if (!permutation) std::abort();
    ByteBuffer header(data + 4, headerSize);
    MemoryArchive reader;
    reader.BeginRead(0, &header);
    if (!permutation->SerializeCacheHeader(reader)) return 0;
    if (!permutation->ReadCookedBody(data + 4 + headerSize, uint32_t(size - 4 - headerSize))) {
        if (!permutation->mConstantDescriptors.IsEmpty() || permutation->GetDriverData().GetEntryCount() != 0)
            std::abort();
        return 0;
    }
    if (permutation->mConstantConditions.Size() > permutation->mConstantDescriptors.Size() ||
        permutation->mTextureConditions.Size() > permutation->mTextureDescriptors.Size())
        std::abort();
    const ShaderDriverData& driver = permutation->GetDriverData();
    uint64_t sum = 0;
    for (uint32 length : driver.mLengths) sum += length;
    if (sum != permutation->mDriverDataSize[0] || driver.mBytes.Size() != sum) std::abort();
    const uint64 keys[] = {0, 1, ~uint64(0), 0x5555555555555555ull, 0xAAAAAAAAAAAAAAAAull};
    Array<uint32> constants;
    Array<uint32> textures;
    for (uint64 key : keys) {
        if (permutation->GetProgramIndex(key) >= int32(driver.GetEntryCount())) std::abort();
        permutation->GetRegisterDescriptors(constants, textures, key);
        if (constants.Size() > permutation->mConstantDescriptors.Size()) std::abort();
    }
    return 0;
}
