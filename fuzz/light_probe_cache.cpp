// Reads arbitrary bytes as the cache header and data block of light-probe
// data (a little-endian header length, the header, then the data block), as
// loading a damaged content cache would, then looks samples up in boxes: data
// that loads must answer without reading outside its arrays.
#include "CacheInput.h"
#include "connectivity/ConnectivityResources.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    LightProbeData probes;
    if (!LoadFromCacheInput(probes, data, size)) return 0;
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
