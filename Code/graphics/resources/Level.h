#pragma once
// Level ("/NE/Types/GraphicsRes/Level"): the resource a ".level" file turns
// into. Cooking reads the level file and every prefab and layer file it
// includes, creates each object once to bring its property text into its
// canonical form, and keeps the object records (class, text, scope, instance
// number). At run time the records come back from the content cache; the
// world creates the level's objects from them.
//
// Records:
//   GetInstances       the shared list: what every platform creates
//   GetNamedInstances  the named list (objects that keep their identity)
//                      once loaded; the shared list before
// Both first complete a load that is still running.
//
// Prefab and layer records are kept like any other record; the objects of
// their files are recorded beside them in the scopes "/PrefabN/" and
// "/LayerN/" (under the including file's scope), with the prefab's placement
// and the override lists applied.
//
// BaseLayer ("/NE/Types/GraphicsRes/BaseLayer"): the abstract base of the
// world's layer class.
#include "Base/Array.h"
#include "Base/Math/Quaternion.h"
#include "Base/Math/Vector.h"
#include "Base/String.h"
#include "Base/Symbol.h"
#include "Base/Types.h"
#include "resources/LevelRecords.h"
#include "resources/ResourceRef.h"
#include "types/ObjectType.h"
#include "types/ResourceBase.h"

class Archive;
class CacheHandle;
class ObjectType;

// An object kept in binary form: its type and its compiled property data,
// applied when the object is created (the prepared list a physics scene
// answers; a plain level has none).
struct CompiledObject {
    ObjectType* type = nullptr;
    PropertyDataArray properties;
};

// The reserved properties of a prefab or layer record ("Position",
// "Rotation", "Level" or "Layer", "Instance", "Overrides"), read leniently
// from its property text.
struct LevelPlacement {
    Vector position{0.0f, 0.0f, 0.0f};
    Quaternion rotation{0.0f, 0.0f, 0.0f, 1.0f};
    ObjectType* file = nullptr;  // the included level-format file, or null
    bool hasInstance = false;
    uint32 instance = 0xFFFFFFFFu;
    Array<ObjectOverride> overrides;
};

// Reads a prefab's (layer false: "Level", "Position", "Rotation") or a
// layer's (layer true: "Layer") placement from a record text. Properties the
// text does not hold keep their defaults.
void ReadLevelPlacement(const String& text, bool layer, LevelPlacement& out);
// parent + "Prefab" + instance + "/" and parent + "Layer" + instance + "/"
// (the layer's instance as an unsigned number).
Symbol MakePrefabScope(Symbol parent, int32 instance);
Symbol MakeLayerScope(Symbol parent, uint32 instance);

class BaseLayer : public Object {
    NS_DECLARE_CLASS(BaseLayer, Object)
public:
    ~BaseLayer() override = 0;
};

class Level : public ResourceBase {
    NS_DECLARE_CLASS(Level, ResourceBase)
public:
    static constexpr uint32 kVersion = ResourceBase::kBaseVersion + 148;  // 150
    // A text goes into the current block while the block stays within this.
    static constexpr uint32 kTextBlockLimit = 262112;
    static constexpr uint32 kPlatformCount = CacheHeaderWriters::kPlatformCount;

    Level();
    ~Level() override;

    void SerializeProperties(Archive& archive) override;
    const char* const* GetSourceExtensions() const override;  // {".level"}
    uint32 GetDataMemorySize(int32 category) const override;
    int32 GetLoadPriority() const override;  // 100
    bool IsCached() const override;          // true
    uint32 GetVersion() const override;      // 150
    bool LoadFromSource() override;
    bool GatherSourceFiles(Array<ScopedPath>& files) override;
    bool WriteCacheHeaders(const CacheHeaderWriters& writers) override;
    bool SerializeCacheHeader(Archive& archive) override;
    bool ReadCacheBody(CacheHandle* body) override;
    bool FinishCacheLoad() override;

    virtual const Array<ObjectRecord>& GetInstances();
    virtual const Array<ObjectRecord>& GetNamedInstances();
    virtual const Array<CompiledObject>& GetCompiledObjects();

    // The level's scope type: the named type at the level type's scope, its
    // name without extension, "/Scope" (/Levels/Town.level: /Levels/Town/Scope).
    ObjectType* GetScopeType();

    // The body stream that the last WriteCacheHeaders built for a platform
    // (length table, then the text blocks); empty for a platform not built.
    const Array<uint8>& GetCookedCacheBody(uint32 platform) const override;
    bool CooksAtLoad() const override;  // true

    // The class properties (null until the class's property data sets them).
    ObjectType* GetCsgZoneType() const { return mCsgZoneType; }
    ObjectType* GetPrefabType() const { return mPrefabType; }
    ObjectType* GetLayerType() const { return mLayerType; }
    ObjectType* GetEntityType() const { return mEntityType; }
    ObjectType* GetEditInfoType() const { return mEditInfoType; }
    ObjectType* GetJointType() const { return mJointType; }
    void SetRoleTypes(ObjectType* prefab, ObjectType* layer, ObjectType* entity, ObjectType* editInfo,
                      ObjectType* joint, ObjectType* csgZone);

    // What the level's objects refer to: the resources they hold by strong
    // reference and the types they point at.
    const Array<ObjectType*>& GetResources() const { return mResources; }
    const Array<ObjectType*>& GetReferencedTypes() const { return mReferencedTypes; }
    // Types the objects need beyond what their properties reach (what they
    // answered to GatherExtraDependencies, less what their resources
    // already bring).
    const Array<ObjectType*>& GetPreloadTypes() const { return mPreloadTypes; }
    // The resources the loaded level holds (so they stay loaded with it).
    uint32 GetHeldResourceCount() const { return mHeldResources.Size(); }

    // The number of text blocks the loaded level holds, and each block's size.
    uint32 GetTextBlockCount() const { return uint32(mTextBlocks.Size()); }
    uint32 GetTextBlockSize(uint32 index) const;

    ObjectType* mCsgZoneType = nullptr;
    ObjectType* mPrefabType = nullptr;
    ObjectType* mLayerType = nullptr;
    ObjectType* mEntityType = nullptr;
    ObjectType* mEditInfoType = nullptr;
    ObjectType* mJointType = nullptr;

private:
    struct ReadContext;
    struct CookedList;
    bool ReadLevelFile(ReadContext& context, Array<ScopedPath>& sources, Array<ScopedPath>& stack);
    void ProcessRecord(ReadContext& context, Array<ScopedPath>& sources, Array<ScopedPath>& stack,
                       ObjectRecord& record);
    void GatherDependencies(Object& object);
    ObjectType* FindReflectionMaterial(Object& object) const;
    void PruneExtraTypes();
    void HoldResources();
    void ClearBuildData();
    void ClearLoadedData();
    void CompleteLoad();
    bool ParseBody(const uint8* bytes, uint32 size);

    Array<ObjectRecord> mSharedRecords;
    Array<ObjectRecord> mNamedRecords;
    Array<ObjectRecord> mPcVariants;     // build only
    Array<ObjectRecord> mOtherVariants;  // build only
    Array<ObjectType*> mResources;
    Array<ObjectType*> mReferencedTypes;
    Array<ObjectType*> mPreloadTypes;
    Array<TypeRes> mHeldResources;                    // while loaded
    Array<Array<ObjectType*>> mObjectExtraTypes;      // build only, one per gathered object
    Array<Array<ObjectType*>> mObjectStrongTypes;     // build only
    Array<Array<uint8>> mTextBlocks;
    Array<uint32> mBlockSizes;   // header's block sizes, until the body is read
    Array<uint32> mTextLengths;  // between the body read and FinishCacheLoad
    Array<uint8> mPendingBody;   // a body delivered asynchronously, parsed on finish
    Array<uint8> mCookedBodies[kPlatformCount];
    uint32 mPlatformSizes[kPlatformCount] = {};
    ObjectType* mScopeType = nullptr;
    bool mBodyRead = false;
};
