// Reads arbitrary bytes as the cache header and data block of a zoning tree
// (a little-endian header length, the header, then the data block), as
// loading a damaged content cache would, then queries what loaded: a tree
// that loads must answer boxes without reading outside its tables.
#include "CacheInput.h"
#include "connectivity/ZoningBsp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ZoningBsp tree;
    if (!LoadFromCacheInput(tree, data, size)) return 0;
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
