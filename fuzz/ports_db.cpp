// Reads arbitrary bytes as a port database's cache entry: the first two bytes
// give the length of the class's header (after its version, which is put in
// front so that damaged counts and symbols are reached), the rest is the body.
// An accepted entry holds exactly one connection per 32 body bytes, and
// every name of every connection comes from the header's symbol table.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "Base/Log.h"
#include "types/ByteArrayArchive.h"
#include "types/Object.h"
#include "world/PortsDb.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        SetLogOutput(LogOutputDiscard);
        return true;
    }();
    (void)quiet;
    if (size < 2 || size > 65536) return 0;
    const uint32 headerSize = uint32(data[0]) | uint32(data[1]) << 8;
    if (headerSize > size - 2) return 0;
    Array<uint8> header;
    for (int32 shift = 0; shift < 32; shift += 8) header.PushBack(uint8(PortsDb::kVersion >> shift));
    for (uint32 i = 0; i < headerSize; ++i) header.PushBack(data[2 + i]);
    const uint8* body = data + 2 + headerSize;
    const uint32 bodySize = uint32(size - 2 - headerSize);

    SmartPtr<PortsDb> db = NewObject<PortsDb>(PortsDb::GetTypeDesc());
    ByteArrayReader reader;
    reader.SetBuffer(header.Data(), uint32(header.Size()));
    if (!db->SerializeCacheHeader(reader)) {
        if (!db->mConnections.IsEmpty()) std::abort();
        return 0;
    }
    const bool read = db->ReadCacheBodyBytes(body, bodySize);
    if (!read) {
        if (!db->mConnections.IsEmpty()) std::abort();
        return 0;
    }
    if (db->mConnections.Size() * PortsDb::kPackedSize != bodySize) std::abort();
    for (const LevelConnection& connection : db->mConnections)
        if (connection.mLinked || connection.mOutObject.IsValid() || connection.mInObject.IsValid()) std::abort();
    return 0;
}
