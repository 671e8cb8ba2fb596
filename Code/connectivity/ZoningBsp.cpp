#include "connectivity/ZoningBsp.h"

#include "connectivity/SpatialMath.h"

#include <cmath>
#include <cstring>

#include "Base/Log.h"
#include "Base/Platform/FileSystem.h"
#include "resources/cache/CacheMgr.h"
#include "types/Archive.h"
#include "types/ByteArrayArchive.h"
#include "types/MemoryArchive.h"
#include "types/ObjectType.h"
#include "types/PropertyTextReader.h"
#include "types/PropertyTextWriter.h"
#include "types/Serializers.h"
#include "types/TextFile.h"

NS_IMPLEMENT_CLASS(ZoningBsp, ResourceBase, "/NE/Types/GraphicsRes/")

namespace {

LogChannel gLogZoning("Zoning");

constexpr char kSourcePrefix[] = "Bounds=";
constexpr uint32 kBoxBytes = 32;

uint32 AlignUp32(uint32 v) { return (v + 31u) & ~31u; }

void SerializeBox(Archive& ar, Box& box) {
    NS_PROPERTY_NAMED(ar, "Min", box.mMin, "Minimum");
    NS_PROPERTY_NAMED(ar, "Max", box.mMax, "Maximum");
}

void SerializeBoxBlock(Archive& ar, Box& box) {
    PropertyInfo info(PropertyInfo::kBlock);
    ar.SetPropertyInfo(&info);
    ar.BeginBlock();
    SerializeBox(ar, box);
    ar.EndBlock();
}

// A plane keeps all four components (the distance is the fourth).
void SerializePlane(Archive& ar, Plane& p) {
    PropertyInfo info(PropertyInfo::kVector);
    info.flags |= PropertyInfo::kFlagType;  // all four components in text
    ar.SetPropertyInfo(&info);
    ar.SerializeVector4(p.v.x, p.v.y, p.v.z, p.v.w);
}

// The convex volume's members under their text names.
void SerializeVolume(Archive& ar, ConvexVolume& v) {
    NS_PROPERTY_NAMED(ar, "BoundsAreCurrent", v.mBoundsAreCurrent, "Bounds are current");
    NS_PROPERTY_NAMED(ar, "boundsType", v.mBoundsType, "Bounds type");
    static constinit PropertyDecl sBounds = {PropertyDecl::kPlainName, "Bounds", "Bounds"};
    ar.SetPropertyName(&sBounds);
    SerializeBoxBlock(ar, v.mBounds);
    static constinit PropertyDecl sPlanes = {PropertyDecl::kPlainName, "Planes", "Planes"};
    ar.SetPropertyName(&sPlanes);
    SerializeArray(ar, v.mPlanes, false, [](Archive& a, Plane& p) { SerializePlane(a, p); });
    static constinit PropertyDecl sTypes = {PropertyDecl::kPlainName, "PlaneTypes", "Plane types"};
    ar.SetPropertyName(&sTypes);
    SerializeArray(ar, v.mPlaneTypes, false, [](Archive& a, int32& t) { a.SerializeInt32(t); });
}

// The binary header form of one leaf. Loading refuses a plane count above
// the limit before anything is sized by it.
bool SerializeLeafBinary(Archive& ar, ZoningBspLeaf& leaf) {
    ConvexVolume& v = leaf.pv;
    ar.SerializeBool(v.mBoundsAreCurrent);
    ar.SerializeInt32(v.mBoundsType);
    SerializeVector(ar, v.mBounds.mMin);
    SerializeVector(ar, v.mBounds.mMax);
    uint32 planes = v.GetNumPlanes();
    ar.SerializeUInt32(planes);
    if (ar.HasFailed()) return false;
    if (ar.IsLoading()) {
        if (planes > ZoningBsp::kMaxLeafPlanes) {
            ar.Fail(kArchiveFailed);
            return false;
        }
        v.Resize(planes);
    }
    for (uint32 i = 0; i < planes; ++i) {
        SerializeVector(ar, v.mPlanes[i].v);
        ar.SerializeInt32(v.mPlaneTypes[i]);
    }
    uint32 cluster = uint32(leaf.clusterIndex);
    ar.SerializeUInt32(cluster);
    leaf.clusterIndex = int32(cluster);
    SerializeVector(ar, leaf.bounds.mMin);
    SerializeVector(ar, leaf.bounds.mMax);
    return !ar.HasFailed();
}

using SpatialMath::ReadFloatLE;
using SpatialMath::ReadU16LE;

Box ReadBox(const uint8* p) {
    Box b;
    for (int i = 0; i < 4; ++i) b.mMin[i] = ReadFloatLE(p + 4 * i);
    for (int i = 0; i < 4; ++i) b.mMax[i] = ReadFloatLE(p + 16 + 4 * i);
    return b;
}

void WriteBoxData(Archive& ar, Box& box) {
    for (int i = 0; i < 4; ++i) ar.SerializeFloat(box.mMin[i]);
    for (int i = 0; i < 4; ++i) ar.SerializeFloat(box.mMax[i]);
}

}  // namespace

ZoningBspLeaf::ZoningBspLeaf() { pv.mBoundsType = kConvexBoundsUnbounded; }

ZoningBsp::ZoningBsp() = default;
ZoningBsp::~ZoningBsp() = default;

const char* const* ZoningBsp::GetSourceExtensions() const {
    static const char* const kExtensions[] = {".bsp", "_menu.bsp", nullptr};
    return kExtensions;
}

uint32 ZoningBsp::GetMemorySize(bool excluded, int32) const {
    if (excluded) return 0;
    uint64 bytes = uint64(mLeaves.Capacity()) * sizeof(ZoningBspLeaf) + uint64(mNodes.Capacity()) * sizeof(ZoningBspNode) +
                   uint64(mClusterBounds.Capacity()) * sizeof(Box) + 32;
    for (const ZoningBspLeaf& leaf : mLeaves) bytes += 20u * leaf.pv.GetNumPlanes();
    return bytes > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32(bytes);
}

String ZoningBsp::GetSourcePath() const {
    ObjectType* type = GetType();
    if (type && type->IsNamed()) return type->GetPath();
    return GetFullName();
}

void ZoningBsp::SerializeSource(Archive& ar) {
    static constinit PropertyDecl sBounds = {PropertyDecl::kPlainName, "Bounds", "Bounds of the whole tree"};
    ar.SetPropertyName(&sBounds);
    SerializeBoxBlock(ar, mBounds);
    static constinit PropertyDecl sNodes = {PropertyDecl::kPlainName, "Nodes", "Nodes"};
    ar.SetPropertyName(&sNodes);
    SerializeArray(ar, mNodes, true, [](Archive& a, ZoningBspNode& n) {
        static constinit PropertyDecl sPlane = {PropertyDecl::kPlainName, "plane", "Plane"};
        a.SetPropertyName(&sPlane);
        SerializePlane(a, n.plane);
        NS_PROPERTY_NAMED(a, "flags", n.flags, "Flags");
        NS_PROPERTY_NAMED(a, "index", n.index, "Index");
    });
    static constinit PropertyDecl sLeaves = {PropertyDecl::kPlainName, "Leaves", "Leaves"};
    ar.SetPropertyName(&sLeaves);
    SerializeArray(ar, mLeaves, true, [](Archive& a, ZoningBspLeaf& leaf) {
        static constinit PropertyDecl sPv = {PropertyDecl::kPlainName, "pv", "Convex volume"};
        a.SetPropertyName(&sPv);
        PropertyInfo info(PropertyInfo::kBlock);
        a.SetPropertyInfo(&info);
        a.BeginBlock();
        SerializeVolume(a, leaf.pv);
        a.EndBlock();
        uint32 cluster = uint32(leaf.clusterIndex);
        NS_PROPERTY_NAMED(a, "clusterIndex", cluster, "Cluster");
        leaf.clusterIndex = int32(cluster);
        static constinit PropertyDecl sLeafBounds = {PropertyDecl::kPlainName, "bounds", "Leaf bounds"};
        a.SetPropertyName(&sLeafBounds);
        SerializeBoxBlock(a, leaf.bounds);
    });
    static constinit PropertyDecl sClusters = {PropertyDecl::kPlainName, "ClusterBounds", "Cluster bounds"};
    ar.SetPropertyName(&sClusters);
    SerializeArray(ar, mClusterBounds, true, [](Archive& a, Box& b) { SerializeBox(a, b); });
}

bool ZoningBsp::ParseSource(const char* text, String* message) {
    if (!text || std::strncmp(text, kSourcePrefix, sizeof(kSourcePrefix) - 1) != 0) {
        if (message) *message = "zoning tree source does not begin with \"Bounds=\"";
        return false;
    }
    ZoningBsp parsed;
    PropertyTextReader reader;
    reader.Begin(text, uint32(std::strlen(text)), PTF_LENIENT);
    parsed.SerializeSource(reader);
    reader.Finish();
    const int32 error = reader.GetError();
    if (error != kArchiveOk && error != kArchiveWarnings) {
        if (message) *message = "zoning tree source could not be read";
        return false;
    }
    if (!parsed.Validate(message)) return false;
    mBounds = parsed.mBounds;
    mNodes.Swap(parsed.mNodes);
    mLeaves.Swap(parsed.mLeaves);
    mClusterBounds.Swap(parsed.mClusterBounds);
    return true;
}

void ZoningBsp::WriteSource(String& out) {
    PropertyTextWriter writer(PTF_WRITE_ALL);
    writer.Begin();
    SerializeSource(writer);
    writer.Finish();
    out = writer.GetText();
}

uint32 ZoningBsp::GetDataSize() const {
    uint32 bytes = kBoxBytes + uint32(mNodes.Size()) * ZoningBspNode::kStreamSize;
    return AlignUp32(bytes) + uint32(mClusterBounds.Size()) * kBoxBytes;
}

void ZoningBsp::WriteData(Archive& ar) {
    WriteBoxData(ar, mBounds);
    for (ZoningBspNode& n : mNodes) {
        for (int i = 0; i < 4; ++i) ar.SerializeFloat(n.plane.v[i]);
        ar.SerializeUInt16(n.flags);
        ar.SerializeUInt16(n.index);
    }
    const uint32 written = kBoxBytes + uint32(mNodes.Size()) * ZoningBspNode::kStreamSize;
    uint8 pad[32] = {};
    if (AlignUp32(written) != written) ar.SerializeBytes(pad, AlignUp32(written) - written);
    for (Box& b : mClusterBounds) WriteBoxData(ar, b);
}

bool ZoningBsp::ReadData(const uint8* bytes, uint32 size) {
    if (!bytes && size) return false;
    if (uint64(size) < uint64(GetDataSize())) return false;
    mBounds = ReadBox(bytes);
    const uint8* p = bytes + kBoxBytes;
    for (ZoningBspNode& n : mNodes) {
        for (int i = 0; i < 4; ++i) n.plane.v[i] = ReadFloatLE(p + 4 * i);
        n.flags = ReadU16LE(p + 16);
        n.index = ReadU16LE(p + 18);
        p += ZoningBspNode::kStreamSize;
    }
    p = bytes + AlignUp32(kBoxBytes + uint32(mNodes.Size()) * ZoningBspNode::kStreamSize);
    for (Box& b : mClusterBounds) {
        b = ReadBox(p);
        p += kBoxBytes;
    }
    return true;
}

bool ZoningBsp::Validate(String* message) const {
    auto fail = [message](const char* text) {
        if (message) *message = text;
        return false;
    };
    const uint32 nodes = uint32(mNodes.Size());
    const uint32 leaves = uint32(mLeaves.Size());
    const int64 clusters = int64(mClusterBounds.Size());
    if (!mClusterBounds.IsEmpty() && nodes == 0) return fail("zoning tree has clusters but no root node");
    if (nodes > 0x10000u) return fail("zoning tree has more nodes than its indices can name");
    for (uint32 i = 0; i < nodes; ++i) {
        const ZoningBspNode& n = mNodes[i];
        if ((n.flags & ZoningBspNode::kLeaf) && n.index >= leaves) return fail("zoning tree node names a missing leaf");
        if ((n.flags & ZoningBspNode::kFront) && i + 1 >= nodes) return fail("zoning tree front child lies outside the nodes");
        if ((n.flags & ZoningBspNode::kBack) && (n.index <= i || n.index >= nodes))
            return fail("zoning tree back child does not point forward inside the nodes");
    }
    for (const ZoningBspLeaf& leaf : mLeaves) {
        if (leaf.clusterIndex != -1 && (leaf.clusterIndex < 0 || leaf.clusterIndex >= clusters))
            return fail("zoning tree leaf names a missing cluster");
        if (leaf.pv.GetNumPlanes() > kMaxLeafPlanes) return fail("zoning tree leaf has too many planes");
        if (leaf.pv.mPlaneTypes.Size() != leaf.pv.mPlanes.Size()) return fail("zoning tree leaf plane kinds do not match its planes");
    }
    return true;
}

bool ZoningBsp::LoadFromSource() {
    const String systemPath = MakeSystemPath(GetSourcePath());
    String text, message;
    if (systemPath.IsEmpty() || !ReadTextFile(text, systemPath)) {
        gLogZoning.Print(kLogError, "Zoning tree source '%s' could not be read", GetSourcePath().CStr());
        return false;
    }
    if (!ParseSource(text.CStr(), &message)) {
        gLogZoning.Print(kLogError, "Zoning tree '%s' refused: %s", GetSourcePath().CStr(), message.CStr());
        return false;
    }
    return true;
}

bool StartDataBlockRead(CacheHandle* body, uint64 needed, Array<uint8>& pending) {
    pending.Clear();
    if (needed == 0) return true;
    if (!body || uint64(body->GetSize()) < needed) return false;
    pending.Resize(size_t(needed));
    // A read the cache delivers later lands before the load finishes.
    return body->Read(pending.Data(), uint32(needed)) != kCacheReadFailed;
}

void CookDataBlock(Array<uint8>& out, void (*write)(void* self, Archive& archive), void* self) {
    ByteBuffer bytes;
    ByteArrayWriter writer;
    writer.Begin(bytes);
    write(self, writer);
    writer.End();
    out.Clear();
    out.Resize(bytes.Size());
    if (!bytes.IsEmpty()) std::memcpy(out.Data(), bytes.Data(), bytes.Size());
}

bool ZoningBsp::WriteCacheHeaders(const CacheHeaderWriters& writers) {
    mCookedBody.Clear();
    if (!ResourceBase::WriteCacheHeaders(writers)) return false;
    const String systemPath = MakeSystemPath(GetSourcePath());
    String text;
    if (systemPath.IsEmpty() || !ReadTextFile(text, systemPath)) {
        gLogZoning.Print(kLogError, "Zoning tree source '%s' could not be read", GetSourcePath().CStr());
        return false;
    }
    String message;
    if (!ParseSource(text.CStr(), &message)) {
        gLogZoning.Print(kLogError, "Zoning tree '%s' refused: %s", GetSourcePath().CStr(), message.CStr());
        return false;
    }
    for (Archive* header : writers.mArchives) {
        if (!header) continue;
        uint32 count = uint32(mLeaves.Size());
        header->SerializeUInt32(count);
        for (ZoningBspLeaf& leaf : mLeaves) SerializeLeafBinary(*header, leaf);
        count = uint32(mNodes.Size());
        header->SerializeUInt32(count);
        count = uint32(mClusterBounds.Size());
        header->SerializeUInt32(count);
        if (header->HasFailed()) return false;
    }
    CookDataBlock(mCookedBody, [](void* self, Archive& ar) { static_cast<ZoningBsp*>(self)->WriteData(ar); }, this);
    return true;
}

bool ZoningBsp::SerializeCacheHeader(Archive& ar) {
    if (!ResourceBase::SerializeCacheHeader(ar)) return false;
    if (!ar.IsLoading()) {
        uint32 count = uint32(mLeaves.Size());
        ar.SerializeUInt32(count);
        for (ZoningBspLeaf& leaf : mLeaves) SerializeLeafBinary(ar, leaf);
        count = uint32(mNodes.Size());
        ar.SerializeUInt32(count);
        count = uint32(mClusterBounds.Size());
        ar.SerializeUInt32(count);
        return !ar.HasFailed();
    }
    uint32 leaves = 0;
    ar.SerializeUInt32(leaves);
    mLeaves.Clear();
    mCookedBody.Free();
    mPendingBody.Free();
    // Leaves are added one at a time: a count larger than what the header
    // holds ends with a short read, never with an allocation of its size.
    for (uint32 i = 0; i < leaves && !ar.HasFailed(); ++i) {
        mLeaves.EmplaceBack();
        if (!SerializeLeafBinary(ar, mLeaves.Back())) break;
    }
    uint32 nodes = 0, clusters = 0;
    ar.SerializeUInt32(nodes);
    ar.SerializeUInt32(clusters);
    if (ar.HasFailed()) {
        mLeaves.Clear();
        gLogZoning.Print(kLogError, "Zoning tree '%s': cache header is damaged", GetSourcePath().CStr());
        return false;
    }
    if (nodes > 0x10000u || clusters > 0x1000000u) {
        ar.Fail(kArchiveFailed);
        gLogZoning.Print(kLogError, "Zoning tree '%s': cache header counts are out of range", GetSourcePath().CStr());
        return false;
    }
    // Sized later by the body, once its length is known to hold them.
    mPendingNodes = nodes;
    mPendingClusters = clusters;
    mNodes.Clear();
    mClusterBounds.Clear();
    return true;
}

bool ZoningBsp::ReadCacheBody(CacheHandle* body) {
    const uint64 needed = uint64(AlignUp32(kBoxBytes + mPendingNodes * ZoningBspNode::kStreamSize)) +
                          uint64(mPendingClusters) * kBoxBytes;
    if (!StartDataBlockRead(body, needed, mPendingBody)) {
        gLogZoning.Print(kLogError, "Zoning tree '%s': data block is shorter than its counts", GetSourcePath().CStr());
        mPendingBody.Free();
        return false;
    }
    return true;
}

bool ZoningBsp::FinishCacheLoad() {
    const bool loaded = LoadBody(mPendingBody.Data(), uint32(mPendingBody.Size()));
    mPendingBody.Free();
    return loaded;
}

bool ZoningBsp::LoadData(const uint8* bytes, uint32 size, uint32 nodes, uint32 clusters) {
    mNodes.Clear();
    mClusterBounds.Clear();
    const uint64 needed = nodes > 0x10000u ? ~uint64(0)
                                           : uint64(AlignUp32(kBoxBytes + nodes * ZoningBspNode::kStreamSize)) +
                                                 uint64(clusters) * kBoxBytes;
    if (nodes > 0x10000u || needed > size) {
        gLogZoning.Print(kLogError, "Zoning tree '%s': data block is shorter than its counts", GetSourcePath().CStr());
        return false;
    }
    mNodes.Resize(nodes);
    mClusterBounds.Resize(clusters);
    String message;
    if (!ReadData(bytes, size) || !Validate(&message)) {
        gLogZoning.Print(kLogError, "Zoning tree '%s' refused: %s", GetSourcePath().CStr(), message.CStr());
        mNodes.Clear();
        mLeaves.Clear();
        mClusterBounds.Clear();
        return false;
    }
    return true;
}

bool ZoningBsp::QueryBox(Array<uint32>& out, const Box& box) const {
    out.Clear();
    const uint32 clusters = uint32(mClusterBounds.Size());
    if (clusters == 0 || mNodes.IsEmpty()) return false;
    mVisited.Resize(clusters);
    std::memset(mVisited.Data(), 0, clusters);
    mStack.Clear();
    const Vector centre = box.GetCenter();
    const Vector half = box.GetHalfExtents();
    const uint32 nodes = uint32(mNodes.Size());
    mStack.PushBack(0);
    while (!mStack.IsEmpty()) {
        uint32 a = mStack.Back();
        mStack.PopBack();
        while (a < nodes) {
            const ZoningBspNode& n = mNodes[a];
            if ((n.flags & ZoningBspNode::kLeaf) && n.index < mLeaves.Size()) {
                ZoningBspLeaf& leaf = const_cast<ZoningBspLeaf&>(mLeaves[n.index]);
                const int32 c = leaf.clusterIndex;
                if (c >= 0 && uint32(c) < clusters && !mVisited[c]) {
                    mVisited[c] = leaf.pv.IntersectsBox(box) ? 1 : 0;
                    if (mVisited[c]) out.PushBack(uint32(c));
                }
            }
            const Vector& p = n.plane.v;
            const bool front = (n.flags & ZoningBspNode::kFront) != 0;
            const bool back = (n.flags & ZoningBspNode::kBack) != 0;
            if (front && back) {
                const float r = std::fabs(half.x * p.x) + std::fabs(half.y * p.y) + std::fabs(half.z * p.z);
                const float s = n.plane.SignedDistance(centre);
                if (n.index <= a) {
                    a = a + 1;  // a back link that does not point forward is not followed
                } else if (s > r) {
                    a = a + 1;
                } else if (s < -r) {
                    a = n.index;
                } else if (s > 0.0f) {
                    // Front first, then the back child.
                    mStack.PushBack(n.index);
                    a = a + 1;
                } else {
                    mStack.PushBack(a + 1);
                    a = n.index;
                }
            } else if (front) {
                // The corner farthest along the normal.
                Vector corner(p.x >= 0 ? box.mMax.x : box.mMin.x, p.y >= 0 ? box.mMax.y : box.mMin.y,
                              p.z >= 0 ? box.mMax.z : box.mMin.z, 0.0f);
                const float tolerance = -0.0001f * std::fmax(1.0f, p.w);
                if (n.plane.SignedDistance(corner) < tolerance) break;
                a = a + 1;
            } else if (back) {
                Vector corner(p.x >= 0 ? box.mMin.x : box.mMax.x, p.y >= 0 ? box.mMin.y : box.mMax.y,
                              p.z >= 0 ? box.mMin.z : box.mMax.z, 0.0f);
                const float tolerance = -0.0001f * std::fmax(1.0f, p.w);
                if (!(n.plane.SignedDistance(corner) < tolerance) || n.index <= a) break;
                a = n.index;
            } else {
                break;
            }
        }
    }
    return !out.IsEmpty();
}
