// Reads arbitrary bytes as the cache header and data block of light-probe
// data (a little-endian header length, the header, then the data block), as
// loading a damaged content cache would, then looks samples up in boxes: data
// that loads must answer without reading outside its arrays.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Base/ByteBuffer.h"
#include "connectivity/ConnectivityResources.h"
#include "types/MemoryArchive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    uint32_t headerSize = 0;
    std::memcpy(&headerSize, data, 4);
    if (headerSize > size - 4) return 0;
    ByteBuffer header(data + 4, headerSize);
    MemoryArchive reader;
    reader.BeginRead(0, &header);
    LightProbeData probes;
    if (!probes.SerializeCacheHeader(reader)) return 0;
    if (!probes.LoadBody(data + 4 + headerSize, uint32_t(size - 4 - headerSize))) return 0;
    Array<const LightProbeSample*> samples;
    const float spots[] = {-1000.0f, -1.0f, 0.0f, 0.5f, 3.0f, 1000.0f};
    for (float a : spots) {
        const Box box(Vector(a, a, a, 0), Vector(a + 5.0f, a + 5.0f, a + 5.0f, 0));
        probes.CollectSamples(samples, box);
        for (const LightProbeSample* s : samples)
            if (s < probes.mTree.mElements.Data() || s >= probes.mTree.mElements.Data() + probes.mTree.mElements.Size())
                __builtin_trap();
    }
    return 0;
}
