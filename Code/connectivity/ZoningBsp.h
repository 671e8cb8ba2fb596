#pragma once
// ZoningBsp ("/NE/Types/GraphicsRes/ZoningBsp"): a binary space partition of
// a level into convex leaves, each leaf belonging to a cluster. The rebuild
// process writes it as property text next to the level (".bsp",
// "_menu.bsp"); a cache build turns it into a header (the leaves and the
// counts) and a data block (the bounds, the 20-byte nodes and the cluster
// bounds). A CsgZone registers one cluster of a tree with the spatial
// database, which asks the tree which clusters a box touches (QueryBox).
//
// The tree is outside input: a load checks that every count fits the bytes
// that remain, that child indices point forward inside the node array and
// that leaf and cluster indices lie inside their tables (a leaf with cluster
// -1 is allowed and skipped by queries). A tree that breaks this fails its
// load with a message, so queries never read outside the tables.
#include "Base/Array.h"
#include "Base/Math/ConvexVolume.h"
#include "Base/String.h"
#include "types/ResourceBase.h"

class Archive;
class CacheHandle;

// Starts reading the first `needed` bytes of a cached data block into
// `pending` (a read the cache finishes later is parsed when the load
// finishes). True with nothing to read when `needed` is 0; false when the
// block is missing or shorter than `needed`.
bool StartDataBlockRead(CacheHandle* body, uint64 needed, Array<uint8>& pending);
// Replaces out with the bytes write(self, archive) puts into a byte writer.
void CookDataBlock(Array<uint8>& out, void (*write)(void* self, Archive& archive), void* self);

// A resource kept in the content cache as a header and one data block (the
// same bytes for every platform), cooked from its source text when the cache
// holds no usable entry. The registered type is the derived class's; this
// layer only holds what such resources share.
class CookedDataResource : public ResourceBase {
public:
    bool IsCached() const override { return true; }
    bool CooksAtLoad() const override { return true; }
    bool UsesSourceFiles() const override { return true; }
    const Array<uint8>& GetCookedCacheBody(uint32) const override { return mCookedBody; }

protected:
    Array<uint8> mPendingBody;  // data block read, applied on finish
    Array<uint8> mCookedBody;   // data block of the last WriteCacheHeaders
};

struct ZoningBspNode {
    static constexpr uint16 kLeaf = 1;
    static constexpr uint16 kFront = 2;
    static constexpr uint16 kBack = 4;
    static constexpr uint32 kStreamSize = 20;

    Plane plane;  // signed distance nx*px + ny*py + nz*pz - d; positive is the front
    uint16 flags = 0;
    uint16 index = 0;  // leaf index (kLeaf) or back-child node index (kBack)
};

struct alignas(16) ZoningBspLeaf {
    ZoningBspLeaf();
    ConvexVolume pv;
    int32 clusterIndex = -1;
    Box bounds = Box::Empty();
};

class ZoningBsp : public CookedDataResource {
    NS_DECLARE_CLASS(ZoningBsp, ResourceBase)
public:
    static constexpr uint32 kVersion = kBaseVersion + 25;
    // Planes one leaf may hold in a loaded tree.
    static constexpr uint32 kMaxLeafPlanes = 64;

    ZoningBsp();
    ~ZoningBsp() override;

    const char* const* GetSourceExtensions() const override;
    uint32 GetMemorySize(bool excluded, int32 category) const override;
    bool LoadFromSource() override;
    uint32 GetVersion() const override { return kVersion; }
    // Reads the source, writes the header archives and keeps the data block
    // (the same bytes for every platform) for GetCookedCacheBody.
    bool WriteCacheHeaders(const CacheHeaderWriters& writers) override;
    bool SerializeCacheHeader(Archive& archive) override;
    // Reads the data block; it is checked and applied by FinishCacheLoad.
    bool ReadCacheBody(CacheHandle* body) override;
    bool FinishCacheLoad() override;

    // Empties out and appends every cluster whose leaves touch box, each once,
    // in the order the descent first finds it; true when out is not empty.
    bool QueryBox(Array<uint32>& out, const Box& box) const;

    // Source text: must begin with "Bounds="; false (with a log message) for
    // any other text or a text the reader reports an error for.
    bool ParseSource(const char* text, String* message);
    // The source text of the tree (what ParseSource reads).
    void WriteSource(String& out);
    // The data block of the cache form for one platform.
    void WriteData(Archive& archive);
    // Reads the data block written by WriteData (platform 0 byte order) into
    // the arrays sized by the header; false when the bytes are short.
    bool ReadData(const uint8* bytes, uint32 size);
    // The structure checks of a loaded tree; false with a message.
    bool Validate(String* message) const;
    // Bytes the data block takes for the current counts.
    uint32 GetDataSize() const;
    // The data block of a loaded header: sizes the node and cluster arrays
    // (only when size holds them), reads them and validates the tree; false
    // (with a log message, the tree emptied) otherwise.
    bool LoadData(const uint8* bytes, uint32 size, uint32 nodes, uint32 clusters);
    // LoadData for the counts the last SerializeCacheHeader read.
    bool LoadBody(const uint8* bytes, uint32 size) { return LoadData(bytes, size, mPendingNodes, mPendingClusters); }

    uint32 GetNumClusters() const { return uint32(mClusterBounds.Size()); }

    Box mBounds = Box::Empty();
    Array<ZoningBspNode> mNodes;
    Array<ZoningBspLeaf> mLeaves;
    Array<Box> mClusterBounds;

private:
    // Counts read by SerializeCacheHeader, applied by the body.
    uint32 mPendingNodes = 0;
    uint32 mPendingClusters = 0;
    // Query scratch (main thread only): clusters seen, nodes still to visit.
    mutable Array<uint8> mVisited;
    mutable Array<uint32> mStack;

    void SerializeSource(Archive& archive);
    String GetSourcePath() const;
};
