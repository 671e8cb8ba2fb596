#pragma once
// The connectivity module's other registered types:
//   OcclusionSetting ("/NE/Types/Connectivity/OcclusionSetting"): a named set
//     of sound-occlusion parameters that doors and movers hand to the spatial
//     database; its values are its properties.
//   LightProbeData ("/NE/Types/Engine/LightProbeData"): a level's light
//     probes (spherical-harmonic samples) in a bounds tree, from ".lpd" text
//     (version 5) through a cache header and data block.
//   BaseNavZone ("/NE/Types/Connectivity/BaseNavZone"): the abstract base of
//     navigation zones.
#include "Base/Array.h"
#include "Base/Math/Vector.h"
#include "Base/String.h"
#include "connectivity/BoundsTree.h"
#include "connectivity/ZoningBsp.h"
#include "types/ResourceBase.h"

class OcclusionSetting : public ResourceBase {
    NS_DECLARE_CLASS(OcclusionSetting, ResourceBase)
public:
    OcclusionSetting() = default;
    ~OcclusionSetting() override = default;
    void SerializeProperties(Archive& archive) override;

    float mOcclusion = 0.0f;
    float mCutoffFrequency = 20.0f;
    float mResonance = 0.707f;
    float mCrossFadePower = 1.2f;
};

struct alignas(16) LightProbeSample {
    static constexpr uint32 kStreamSize = 128;
    Vector position{0, 0, 0, 0};
    Vector shCoefficients[7] = {};
};

template <>
struct BoundsTreeTraits<LightProbeSample> {
    static Box GetBox(const LightProbeSample& s) { return Box(s.position, s.position); }
};

class LightProbeData : public CookedDataResource {
    NS_DECLARE_CLASS(LightProbeData, ResourceBase)
public:
    static constexpr uint32 kVersion = kBaseVersion + 7;
    static constexpr uint8 kFileVersion = 5;
    static constexpr uint32 kNodeStreamSize = 48;

    LightProbeData() = default;
    ~LightProbeData() override = default;

    const char* const* GetSourceExtensions() const override;
    uint32 GetMemorySize(bool excluded, int32 category) const override;
    bool LoadFromSource() override;
    uint32 GetVersion() const override { return kVersion; }
    // Reads the source, writes the header archives and keeps the data block
    // (none without samples and nodes).
    bool WriteCacheHeaders(const CacheHeaderWriters& writers) override;
    bool SerializeCacheHeader(Archive& archive) override;
    // Reads the data block; it is checked and applied by FinishCacheLoad.
    bool ReadCacheBody(CacheHandle* body) override;
    bool FinishCacheLoad() override;

    // ".lpd" text; a version other than 5 leaves the data empty and succeeds.
    // False (the arrays emptied) when the reader reports an error.
    bool ParseSource(const char* text);
    void WriteSource(String& out);
    void WriteData(Archive& archive);
    // Reads the data block for the counts of the header (only when the bytes
    // hold them) and checks the tree; false (tree emptied, logged) otherwise.
    bool LoadData(const uint8* bytes, uint32 size, uint32 elements, uint32 nodes);
    // LoadData for the counts the last SerializeCacheHeader read.
    bool LoadBody(const uint8* bytes, uint32 size) { return LoadData(bytes, size, mPendingElements, mPendingNodes); }
    // Child indices forward and inside the nodes, ends inside the elements.
    bool Validate() const;

    // Every sample whose position lies inside box (boundaries included).
    void CollectSamples(Array<const LightProbeSample*>& out, const Box& box);

    BoundsTree<LightProbeSample> mTree;

private:
    void SerializeSource(Archive& archive);
    String GetSourcePath() const;
    uint32 mPendingElements = 0;
    uint32 mPendingNodes = 0;
};

class BaseNavZone : public Object {
    NS_DECLARE_CLASS(BaseNavZone, Object)
public:
    BaseNavZone() = default;
    ~BaseNavZone() override = default;
};
