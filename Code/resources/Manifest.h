#pragma once
// Manifests: resources that name a set of levels and other types, so the
// tools and the game can find which levels belong to a game or an add-on and
// what those levels pull in.
//
// Manifest ("/NE/Types/Engine/Manifest"): levels, other types, included
// manifests. GatherLevels expands it into every level reachable through the
// dependency database (manifests and game configurations are followed) and,
// unless asked not to, through the load triggers placed in loaded levels.
//
// DlcManifest ("/NE/Types/Engine/DlcManifest"): a manifest with what a
// downloadable-content package needs: an identifier, the localisation files
// it loads or replaces, and the package settings of two console targets
// that the packaging tools read.
//
// What the expansion asks of the registry, the resource manager, the
// dependency database and the levels goes through ManifestEnvironment; the
// installed one (ManifestEnvironmentSeam) is the engine's.
#include "Base/Array.h"
#include "Base/Seam.h"
#include "Base/String.h"
#include "resources/DependencyDb.h"
#include "resources/ResourceRef.h"
#include "types/Object.h"
#include "types/TypeDecl.h"

// One object placed in a level: its type and its property text.
struct LevelObjectRecord {
    ObjectType* type = nullptr;
    String text;
};

class ManifestEnvironment {
public:
    virtual ~ManifestEnvironment() = default;
    // The registry's type of that path, or null.
    virtual ObjectType* FindTypeInScope(const ScopedPath& path) = 0;
    // A class by its full path ("/NE/Types/Game/LoadTrigger"), or null.
    virtual ObjectType* FindClass(const char* path) = 0;
    // The resource manager's class for the path is the level class.
    virtual bool IsLevelPath(const ScopedPath& path) = 0;
    // The level class (the required base of level lists), or null.
    virtual ObjectType* GetLevelClass() = 0;
    // Targets of the node's weak / strong dependency edges.
    virtual void GetWeakDependencies(const ScopedPath& path, DependencyNameSet& out) = 0;
    virtual void GetStrongDependencies(const ScopedPath& path, DependencyNameSet& out) = 0;
    virtual void CollectBoundary(const ScopedPath& path, DependencyNameSet& out) = 0;
    // Takes a reference to the level, asks an unloaded one to load and, when
    // it is loaded then, appends its object records; false when it is not
    // loaded. The reference is released before returning.
    virtual bool ReadLoadedLevel(const ScopedPath& path, Array<LevelObjectRecord>& out) = 0;
    // The resource manager's type of the path deriving from base, or null.
    virtual ObjectType* FindTypeByPath(const String& path, const ObjectType* base) = 0;
};

// Nothing is found, nothing is a level.
class NullManifestEnvironment : public ManifestEnvironment {
public:
    ObjectType* FindTypeInScope(const ScopedPath&) override { return nullptr; }
    ObjectType* FindClass(const char*) override { return nullptr; }
    bool IsLevelPath(const ScopedPath&) override { return false; }
    ObjectType* GetLevelClass() override { return nullptr; }
    void GetWeakDependencies(const ScopedPath&, DependencyNameSet&) override {}
    void GetStrongDependencies(const ScopedPath&, DependencyNameSet&) override {}
    void CollectBoundary(const ScopedPath&, DependencyNameSet&) override {}
    bool ReadLoadedLevel(const ScopedPath&, Array<LevelObjectRecord>&) override { return false; }
    ObjectType* FindTypeByPath(const String&, const ObjectType*) override { return nullptr; }
};

using ManifestEnvironmentSeam = Seam<ManifestEnvironment, NullManifestEnvironment>;

// The engine's environment: the registry, the resource manager and the
// registry's dependency database; level records through the reader a
// higher layer installs (SetLevelRecordReader).
class ManifestEnvironmentImpl : public ManifestEnvironment {
public:
    ObjectType* FindTypeInScope(const ScopedPath& path) override;
    ObjectType* FindClass(const char* path) override;
    bool IsLevelPath(const ScopedPath& path) override;
    ObjectType* GetLevelClass() override;
    void GetWeakDependencies(const ScopedPath& path, DependencyNameSet& out) override;
    void GetStrongDependencies(const ScopedPath& path, DependencyNameSet& out) override;
    void CollectBoundary(const ScopedPath& path, DependencyNameSet& out) override;
    bool ReadLoadedLevel(const ScopedPath& path, Array<LevelObjectRecord>& out) override;
    ObjectType* FindTypeByPath(const String& path, const ObjectType* base) override;
};

// Reads the object records of a loaded level object (installed by the world
// framework; without one a level has no records).
using LevelRecordReader = void (*)(Object* level, Array<LevelObjectRecord>& out);
void SetLevelRecordReader(LevelRecordReader reader);

// The game-configuration and load-trigger classes stay resolved once found;
// tests forget them to start from a run that has not found them yet.
void ForgetManifestClassesForTesting();

using ScopedPathSet = DependencyNameSet;

class Manifest : public Object {
    NS_DECLARE_CLASS(Manifest, Object)
public:
    Manifest();
    ~Manifest() override;
    void SerializeProperties(Archive& archive) override;

    // Every level reachable from this manifest (see above).
    void GatherLevels(ScopedPathSet& out, bool skipLoadTriggers);
    // GatherLevels, then each path's level type (found ones only).
    void GetLevelTypes(Array<ObjectType*>& out, bool skipLoadTriggers);
    // Expanded: the gathered paths (load triggers skipped) in set order;
    // otherwise the listed levels in order, duplicates kept.
    void GetLevelPaths(Array<String>& out, bool expand);
    // The gathered levels that lie on the dependency boundary of name.
    void GetBoundaryLevels(const ScopedPath& name, ScopedPathSet& out);
    // The listed levels and other types, then the included manifests.
    void GetDirectReferences(ScopedPathSet& out);

    HeapArray<ObjectType*, BaseHeap> mLevels;
    HeapArray<ObjectType*, BaseHeap> mOthers;
    HeapArray<RenamedResOf<Manifest>, BaseHeap> mInclude;
    bool mFollowWeak = true;
    bool mIncludeEditor = false;
};

// The type's name up to its first "." (the whole name when there is none).
void TypeNameStem(const ObjectType* type, String& out);

struct LocalizationResource {
    String mResourceName;
    String mReplaceResource;
    void Serialize(Archive& archive);
};

class DlcManifest : public Manifest {
    NS_DECLARE_CLASS(DlcManifest, Manifest)
public:
    DlcManifest();
    ~DlcManifest() override;
    void SerializeProperties(Archive& archive) override;

    // Month "/" day "/" year, decimal ("1/1/2010").
    String GetActivationDate() const;
    // Major "." minor, each two digits at least ("01.00").
    String GetPackageVersion() const;
    String GetParentalLevel() const;
    String GetFullName() const;
    // mPS3ContentID, or the full name when it is empty.
    String GetContentId() const;
    String GetDlcPackageIconName() const;
    String GetTitleIconName() const;

    int32 mPackageID = 0;
    HeapArray<LocalizationResource, BaseHeap> mLocalizationResources;
    String mXboxGameTitleTag;
    String mXboxDlcID;
    int32 mXboxActivateYear = 2010;
    int32 mXboxActivateMonth = 1;
    int32 mXboxActivateDay = 1;
    String mXboxPublisherFlags;
    bool mXboxHasCost = false;
    bool mXboxIsMarketplace = false;
    bool mXboxAllowProfileTransfer = false;
    bool mXboxAllowDeviceTransfer = false;
    ObjectType* mXboxDlcPackageIcon = nullptr;
    ObjectType* mXboxTitleIcon = nullptr;
    String mXboxDashboardNameTag;
    String mXboxDescriptionTag;
    int32 mPS3ParentalLevel = 1;
    int32 mPS3PackageMajorVersion = 1;
    int32 mPS3PackageMinorVersion = 0;
    String mPS3GameTitleTag;
    String mPS3ContentID;
    ObjectType* mPS3PackageIcon = nullptr;
    String mPS3SfoFileLocation;
};
