// Reads arbitrary bytes as the cache record of a Script, as loading a damaged
// content cache would. A record that reads must hold exactly the chunk size
// it claims, and write back to a record that reads again to the same members.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "Base/ByteBuffer.h"
#include "script/Script.h"
#include "types/MemoryArchive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ByteBuffer bytes(data, size);
    MemoryArchive reader;
    reader.BeginRead(0, &bytes);
    Script script;
    const bool ok = script.SerializeCacheHeader(reader);
    if (!ok) {
        if (!script.mBytecode.IsEmpty() && size_t(script.mBytecodeSize) != script.mBytecode.Size()) std::abort();
        return 0;
    }
    if (size_t(script.mBytecodeSize) != script.mBytecode.Size()) std::abort();
    if (script.mFunctionArgMasks.Size() != script.mFunctions.Size()) std::abort();
    MemoryArchive writer;
    writer.BeginWrite(0);
    if (!script.SerializeCacheHeader(writer)) std::abort();
    MemoryArchive again;
    again.BeginRead(0, &writer.mBytes);
    Script copy;
    if (!copy.SerializeCacheHeader(again)) std::abort();
    if (copy.mArgs.Size() != script.mArgs.Size() || copy.mFunctions.Size() != script.mFunctions.Size() ||
        copy.mBytecode.Size() != script.mBytecode.Size() ||
        (copy.mBytecode.Size() && std::memcmp(copy.mBytecode.Data(), script.mBytecode.Data(), copy.mBytecode.Size())))
        std::abort();
    return 0;
}
