#pragma once
// The input of the cache-reader fuzz targets: a little-endian header length,
// the cache header, then the data block. Fed to a cached resource as loading
// a damaged content cache would.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Base/ByteBuffer.h"
#include "types/MemoryArchive.h"

// Reads the header and then the data block into the resource; true when both
// load (only then may the caller query what loaded).
template <class Resource>
bool LoadFromCacheInput(Resource& resource, const uint8_t* data, size_t size) {
    if (size < 4) return false;
    uint32_t headerSize = 0;
    std::memcpy(&headerSize, data, 4);
    if (headerSize > size - 4) return false;
    ByteBuffer header(data + 4, headerSize);
    MemoryArchive reader;
    reader.BeginRead(0, &header);
    if (!resource.SerializeCacheHeader(reader)) return false;
    return resource.LoadBody(data + 4 + headerSize, uint32_t(size - 4 - headerSize));
}
