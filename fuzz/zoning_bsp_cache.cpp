// Reads arbitrary bytes as the cache header and data block of a zoning tree
// (a little-endian header length, the header, then the data block), as
// loading a damaged content cache would, then queries what loaded: a tree
// that loads must answer boxes without reading outside its tables.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Base/ByteBuffer.h"
#include "connectivity/ZoningBsp.h"
#include "types/MemoryArchive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    uint32_t headerSize = 0;
    std::memcpy(&headerSize, data, 4);
    if (headerSize > size - 4) return 0;
    ByteBuffer header(data + 4, headerSize);
    MemoryArchive reader;
    reader.BeginRead(0, &header);
    ZoningBsp tree;
    if (!tree.SerializeCacheHeader(reader)) return 0;
    const uint8_t* body = data + 4 + headerSize;
    if (!tree.LoadBody(body, uint32_t(size - 4 - headerSize))) return 0;
    Array<uint32> clusters;
    const float spots[] = {-1000.0f, -1.0f, 0.0f, 0.5f, 3.0f, 1000.0f};
    for (float a : spots)
        for (float b : spots) {
            const Box box(Vector(a, b, a, 0), Vector(a + 2.0f, b + 2.0f, a + 2.0f, 0));
            tree.QueryBox(clusters, box);
            for (uint32 c : clusters)
                if (c >= tree.GetNumClusters()) __builtin_trap();
        }
    return 0;
}
