#include "connectivity/ConnectivityResources.h"

#include "connectivity/SpatialMath.h"

#include <cstring>

#include "Base/Log.h"
#include "Base/Platform/FileSystem.h"
#include "resources/cache/CacheMgr.h"
#include "types/Archive.h"
#include "types/ObjectType.h"
#include "types/PropertyTextReader.h"
#include "types/PropertyTextWriter.h"
#include "types/Serializers.h"
#include "types/TextFile.h"

NS_IMPLEMENT_CLASS(OcclusionSetting, ResourceBase, "/NE/Types/Connectivity/")
NS_IMPLEMENT_CLASS(LightProbeData, ResourceBase, "/NE/Types/Engine/")
NS_IMPLEMENT_ABSTRACT_CLASS(BaseNavZone, Object, "/NE/Types/Connectivity/")

namespace {

LogChannel gLogProbes("LightProbes");

using SpatialMath::ReadU32LE;
Vector ReadVector(const uint8* p) { return SpatialMath::ReadVectorLE(p); }

// All four components in text (the default vector text keeps three).
void SerializeVector4Full(Archive& ar, Vector& v) {
    PropertyInfo info(PropertyInfo::kVector);
    info.flags |= PropertyInfo::kFlagType;
    ar.SetPropertyInfo(&info);
    ar.SerializeVector4(v.x, v.y, v.z, v.w);
}

void WriteVector(Archive& ar, Vector& v) {
    for (int i = 0; i < 4; ++i) ar.SerializeFloat(v[i]);
}

}  // namespace

void OcclusionSetting::SerializeProperties(Archive& archive) {
    ResourceBase::SerializeProperties(archive);
    NS_PROPERTY(archive, mOcclusion, "Static occlusion (added by movers) [dB]", PropRange(-100.0f, 0.0f));
    NS_PROPERTY(archive, mCutoffFrequency, "Filter cutoff [Hz]", PropRange(20.0f, 23500.0f));
    NS_PROPERTY(archive, mResonance, "Controls falloff curve", PropRange(0.2f, 10.0f));
    NS_PROPERTY(archive, mCrossFadePower, "Controls speed of cross-fade to wet", PropRange(0.2f, 10.0f));
}

const char* const* LightProbeData::GetSourceExtensions() const {
    static const char* const kExtensions[] = {".lpd", nullptr};
    return kExtensions;
}

uint32 LightProbeData::GetMemorySize(bool excluded, int32) const {
    if (excluded) return 0;
    return uint32(mTree.mNodes.Capacity() * sizeof(BoundsTreeNode) + mTree.mElements.Capacity() * sizeof(LightProbeSample));
}

String LightProbeData::GetSourcePath() const {
    ObjectType* type = GetType();
    if (type && type->IsNamed()) return type->GetPath();
    return GetFullName();
}

void LightProbeData::SerializeSource(Archive& ar) {
    uint8 version = kFileVersion;
    NS_PROPERTY_NAMED(ar, "version", version, "File format version");
    if (ar.IsLoading() && version != kFileVersion) {
        mTree.Clear();
        return;
    }
    NS_PROPERTY_NAMED(ar, "MaxDepth", mTree.mMaxDepth, "Max Tree Depth");
    NS_PROPERTY_NAMED(ar, "MinItemsInNode", mTree.mMinItemsInNode, "Mininum tree node count");
    NS_PROPERTY_NAMED(ar, "Depth", mTree.mDepth, "Tree depth");
    uint32 elements = uint32(mTree.mElements.Size());
    uint32 nodes = uint32(mTree.mNodes.Size());
    NS_PROPERTY_NAMED(ar, "elementsSize", elements, "Number of elements");
    NS_PROPERTY_NAMED(ar, "nodesSize", nodes, "Number of nodes");
    // The lists themselves size the arrays when reading: a count in the text
    // never allocates more than the text holds.
    static constinit PropertyDecl sElements = {PropertyDecl::kPlainName, "Elements", "The tree elements"};
    ar.SetPropertyName(&sElements);
    SerializeArray(ar, mTree.mElements, true, [](Archive& a, LightProbeSample& s) {
        NS_PROPERTY_NAMED(a, "position", s.position, "Position");
        static constinit PropertyDecl sCoefficients = {PropertyDecl::kPlainName, "shCoefficients", "Coefficients"};
        a.SetPropertyName(&sCoefficients);
        PropertyInfo info;
        info.flags |= PropertyInfo::kFlagFixedList;
        info.count = 7;
        a.SetPropertyInfo(&info);
        uint32 seven = 7;
        const uint32 mark = a.RefusedMark();
        a.SerializeArraySize(seven);
        if (a.IsLoading() && !a.LoadDelivered(mark)) return;
        for (uint32 i = 0; i < 7 && i < seven; ++i) SerializeVector4Full(a, s.shCoefficients[i]);
    });
    static constinit PropertyDecl sNodes = {PropertyDecl::kPlainName, "Nodes", "The tree nodes"};
    ar.SetPropertyName(&sNodes);
    SerializeArray(ar, mTree.mNodes, true, [](Archive& a, BoundsTreeNode& n) {
        static constinit PropertyDecl sBounds = {PropertyDecl::kPlainName, "bounds", "Bounds"};
        a.SetPropertyName(&sBounds);
        PropertyInfo info(PropertyInfo::kBlock);
        a.SetPropertyInfo(&info);
        a.BeginBlock();
        NS_PROPERTY_NAMED(a, "Min", n.bounds.mMin, "Minimum");
        NS_PROPERTY_NAMED(a, "Max", n.bounds.mMax, "Maximum");
        a.EndBlock();
        uint32 v[4] = {uint32(n.leftChild), uint32(n.rightChild), uint32(n.leftEnd), uint32(n.rightEnd)};
        NS_PROPERTY_NAMED(a, "leftChild", v[0], "Left child");
        NS_PROPERTY_NAMED(a, "rightChild", v[1], "Right child");
        NS_PROPERTY_NAMED(a, "leftEnd", v[2], "Left end");
        NS_PROPERTY_NAMED(a, "rightEnd", v[3], "Right end");
        n.leftChild = int32(v[0]);
        n.rightChild = int32(v[1]);
        n.leftEnd = int32(v[2]);
        n.rightEnd = int32(v[3]);
    });
}

bool LightProbeData::ParseSource(const char* text) {
    mTree.Clear();
    PropertyTextReader reader;
    const char* source = text ? text : "";
    reader.Begin(source, uint32(std::strlen(source)), PTF_LENIENT);
    SerializeSource(reader);
    reader.Finish();
    const int32 error = reader.GetError();
    if ((error != kArchiveOk && error != kArchiveWarnings) || !Validate()) {
        mTree.Clear();
        return false;
    }
    return true;
}

void LightProbeData::WriteSource(String& out) {
    PropertyTextWriter writer(PTF_WRITE_ALL);
    writer.Begin();
    SerializeSource(writer);
    writer.Finish();
    out = writer.GetText();
}

bool LightProbeData::Validate() const {
    const int32 nodes = int32(mTree.mNodes.Size());
    const int32 elements = int32(mTree.mElements.Size());
    for (int32 i = 0; i < nodes; ++i) {
        const BoundsTreeNode& n = mTree.mNodes[i];
        for (int32 child : {n.leftChild, n.rightChild})
            if (child != -1 && (child <= i || child >= nodes)) return false;
        if (n.leftEnd < 0 || n.leftEnd > elements || n.rightEnd < 0 || n.rightEnd > elements) return false;
    }
    return true;
}

void LightProbeData::WriteData(Archive& ar) {
    for (LightProbeSample& s : mTree.mElements) {
        WriteVector(ar, s.position);
        for (Vector& c : s.shCoefficients) WriteVector(ar, c);
    }
    for (BoundsTreeNode& n : mTree.mNodes) {
        WriteVector(ar, n.bounds.mMin);
        WriteVector(ar, n.bounds.mMax);
        uint32 v[4] = {uint32(n.leftChild), uint32(n.rightChild), uint32(n.leftEnd), uint32(n.rightEnd)};
        for (uint32& x : v) ar.SerializeUInt32(x);
    }
}

bool LightProbeData::LoadFromSource() {
    const String systemPath = MakeSystemPath(GetSourcePath());
    String text;
    if (systemPath.IsEmpty() || !ReadTextFile(text, systemPath) || !ParseSource(text.CStr())) {
        gLogProbes.Print(kLogError, "Light-probe source '%s' could not be read", GetSourcePath().CStr());
        return false;
    }
    return true;
}

bool LightProbeData::WriteCacheHeaders(const CacheHeaderWriters& writers) {
    mCookedBody.Clear();
    if (!ResourceBase::WriteCacheHeaders(writers)) return false;
    const String systemPath = MakeSystemPath(GetSourcePath());
    String text;
    if (systemPath.IsEmpty() || !ReadTextFile(text, systemPath)) {
        gLogProbes.Print(kLogError, "Light-probe source '%s' could not be read", GetSourcePath().CStr());
        return false;
    }
    if (!ParseSource(text.CStr())) {
        gLogProbes.Print(kLogError, "Light-probe source '%s' could not be parsed", GetSourcePath().CStr());
        return false;
    }
    for (Archive* header : writers.mArchives) {
        if (!header) continue;
        uint32 elements = uint32(mTree.mElements.Size()), nodes = uint32(mTree.mNodes.Size());
        header->SerializeUInt32(mTree.mMaxDepth);
        header->SerializeUInt32(mTree.mMinItemsInNode);
        header->SerializeUInt32(mTree.mDepth);
        header->SerializeUInt32(elements);
        header->SerializeUInt32(nodes);
        if (header->HasFailed()) return false;
    }
    CookDataBlock(mCookedBody, [](void* self, Archive& ar) { static_cast<LightProbeData*>(self)->WriteData(ar); }, this);
    return true;
}

bool LightProbeData::SerializeCacheHeader(Archive& ar) {
    if (!ResourceBase::SerializeCacheHeader(ar)) return false;
    uint32 elements = uint32(mTree.mElements.Size()), nodes = uint32(mTree.mNodes.Size());
    ar.SerializeUInt32(mTree.mMaxDepth);
    ar.SerializeUInt32(mTree.mMinItemsInNode);
    ar.SerializeUInt32(mTree.mDepth);
    ar.SerializeUInt32(elements);
    ar.SerializeUInt32(nodes);
    if (ar.HasFailed()) return false;
    if (ar.IsLoading()) {
        // Sized by the body once its length is known to hold them.
        mTree.mElements.Clear();
        mTree.mNodes.Clear();
        mCookedBody.Free();
        mPendingBody.Free();
        mPendingElements = elements;
        mPendingNodes = nodes;
    }
    return true;
}

bool LightProbeData::ReadCacheBody(CacheHandle* body) {
    const uint64 needed = uint64(mPendingElements) * LightProbeSample::kStreamSize + uint64(mPendingNodes) * kNodeStreamSize;
    if (!StartDataBlockRead(body, needed, mPendingBody)) {
        gLogProbes.Print(kLogError, "Light-probe data '%s': data block is shorter than its counts", GetSourcePath().CStr());
        mPendingBody.Free();
        return false;
    }
    return true;
}

bool LightProbeData::FinishCacheLoad() {
    const bool loaded = LoadBody(mPendingBody.Data(), uint32(mPendingBody.Size()));
    mPendingBody.Free();
    return loaded;
}

bool LightProbeData::LoadData(const uint8* bytes, uint32 size, uint32 elements, uint32 nodes) {
    mTree.mElements.Clear();
    mTree.mNodes.Clear();
    const uint64 needed = uint64(elements) * LightProbeSample::kStreamSize + uint64(nodes) * kNodeStreamSize;
    if (needed > size || (!bytes && needed)) {
        gLogProbes.Print(kLogError, "Light-probe data '%s': data block is shorter than its counts", GetSourcePath().CStr());
        return false;
    }
    mTree.mElements.Resize(elements);
    mTree.mNodes.Resize(nodes);
    const uint8* p = bytes;
    for (LightProbeSample& s : mTree.mElements) {
        s.position = ReadVector(p);
        for (int i = 0; i < 7; ++i) s.shCoefficients[i] = ReadVector(p + 16 + 16 * i);
        p += LightProbeSample::kStreamSize;
    }
    for (BoundsTreeNode& n : mTree.mNodes) {
        n.bounds.mMin = ReadVector(p);
        n.bounds.mMax = ReadVector(p + 16);
        n.leftChild = int32(ReadU32LE(p + 32));
        n.rightChild = int32(ReadU32LE(p + 36));
        n.leftEnd = int32(ReadU32LE(p + 40));
        n.rightEnd = int32(ReadU32LE(p + 44));
        p += kNodeStreamSize;
    }
    if (!Validate()) {
        gLogProbes.Print(kLogError, "Light-probe data '%s': tree indices lie outside its arrays", GetSourcePath().CStr());
        mTree.Clear();
        return false;
    }
    return true;
}

void LightProbeData::CollectSamples(Array<const LightProbeSample*>& out, const Box& box) {
    out.Clear();
    if (mTree.mNodes.IsEmpty()) return;
    struct Visitor {
        Array<const LightProbeSample*>& out;
        const Box& box;
        int TestNode(const Box& b) { return Box::Classify(box, b); }
        void AcceptRange(const LightProbeSample* first, const LightProbeSample* last) {
            for (; first != last; ++first) out.PushBack(first);
        }
        void TestElement(const LightProbeSample& s) {
            if (box.Contains(s.position)) out.PushBack(&s);
        }
    } visitor{out, box};
    mTree.Visit(visitor);
}
