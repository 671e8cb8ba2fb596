// Reads arbitrary bytes as a shader's cache entry (CacheInput.h: header
// length, header, body), plain and permutable. Whatever loads must hold
// driver data whose lengths sum to its size, and every key query must stay
// inside the loaded arrays.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "Base/ByteBuffer.h"
#include "Base/Log.h"
#include "Base/Memory.h"
#include "graphics/resources/shaders/Shader.h"
#include "types/MemoryArchive.h"
#include "types/ObjectType.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        SetLogOutput(LogOutputDiscard);
        return true;
    }();
    (void)quiet;
    if (size < 5) return 0;
    const bool permutable = (data[0] & 1) != 0;
    data += 1;
    size -= 1;
    uint32_t headerSize = 0;
    std::memcpy(&headerSize, data, 4);
    if (headerSize > size - 4) return 0;
    SmartPtr<Object> object;
    Shader::GetTypeDesc()->Create(object, &gHeapBase);
    Shader* shader = ObjectCast<Shader>(object.Get());
    if (!shader) std::abort();
    shader->mPermutable = permutable;
    ByteBuffer header(data + 4, headerSize);
    MemoryArchive reader;
    reader.BeginRead(0, &header);
    if (!shader->SerializeCacheHeader(reader)) return 0;
    if (shader->mOwnKeyBits > kShaderOwnKeyBitsMax) std::abort();
    if (!shader->ReadCookedBody(data + 4 + headerSize, uint32_t(size - 4 - headerSize))) {
        if (!shader->mVariantTable.IsEmpty() || shader->GetDriverData().GetEntryCount() != 0) std::abort();
        return 0;
    }
    const ShaderDriverData& driver = shader->GetDriverData();
    uint64_t sum = 0;
    for (uint32 length : driver.mLengths) sum += length;
    if (sum != shader->mDriverDataSize[0] || driver.mBytes.Size() != sum) std::abort();
    if (permutable && driver.GetEntryCount() == 0) std::abort();
    const uint64 keys[] = {0, 1, ~uint64(0), 0x5555555555555555ull, 0xAAAAAAAAAAAAAAAAull};
    Array<uint32> constants;
    Array<uint32> textures;
    Array<Symbol> names;
    for (uint64 key : keys) {
        const int32 program = shader->GetProgramIndex(key);
        if (program >= int32(driver.GetEntryCount())) std::abort();
        shader->GetRegisterDescriptors(constants, textures, key);
        shader->GetOptionNames(names, key, true);
        Array<Symbol> options(names);
        shader->ResolveKey(8, ShaderKeyCondition{key, ~uint64(0)}, options);
    }
    return 0;
}
