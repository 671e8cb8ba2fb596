#include "resources/Manifest.h"

#include <cstdio>

#include "resources/ResourceMgr.h"
#include "types/Archive.h"
#include "types/ObjectType.h"
#include "types/ObjectTypeRegistry.h"
#include "types/PropertyTextReader.h"
#include "types/RegistryLock.h"
#include "types/ResourceBase.h"
#include "types/Serializers.h"

NS_IMPLEMENT_CLASS(Manifest, Object, "/NE/Types/Engine/")
NS_IMPLEMENT_CLASS(DlcManifest, Manifest, "/NE/Types/Engine/")

namespace {

LevelRecordReader sLevelRecordReader = nullptr;

constexpr const char* kGameConfigClass = "/NE/Types/GameRules/GameConfig";
constexpr const char* kLoadTriggerClass = "/NE/Types/Game/LoadTrigger";
constexpr const char* kLevelClass = "/NE/Types/GraphicsRes/Level";
constexpr const char* kTextureClass = "/NE/Types/GraphicsRes/Texture";

ScopedPath PathOf(const ObjectType* type) { return ScopedPath(Symbol(type->GetScopePath()), type->GetName()); }

String PathText(const ScopedPath& path) {
    String text(path.mScope.GetText());
    text += path.mName.GetText();
    return text;
}

// A class resolved by path once it exists; looked up again while it does not.
class LazyClass {
public:
    explicit LazyClass(const char* path) : mPath(path) {}
    void Forget() { mType = nullptr; }
    ObjectType* Get(ManifestEnvironment& environment) {
        if (!mType) mType = environment.FindClass(mPath);
        return mType;
    }

private:
    const char* mPath;
    ObjectType* mType = nullptr;
};

LazyClass sGameConfig(kGameConfigClass);
LazyClass sLoadTrigger(kLoadTriggerClass);

// Pushes loading-suspended true and eager false; pops both when it goes,
// whichever way the work ends.
class GatherLockScope {
public:
    GatherLockScope() {
        RegistryLock::Get().PushLoadingSuspended(true);
        RegistryLock::Get().PushEager(false);
    }
    ~GatherLockScope() {
        RegistryLock::Get().PopLoadingSuspended();
        RegistryLock::Get().PopEager();
    }
    GatherLockScope(const GatherLockScope&) = delete;
    GatherLockScope& operator=(const GatherLockScope&) = delete;
};

constinit PropertyDecl kLevelsDecl = PropertyDecl::Member("mLevels", "A list of levels");
constinit PropertyDecl kOthersDecl = PropertyDecl::Member("mOthers", "Other types of note");
constinit PropertyDecl kIncludeDecl = PropertyDecl::Member("mInclude", "Include these manifests into this one.");

String Decimal(int32 value) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%d", value);
    return String(buffer);
}

String TwoDigits(int32 value) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%02d", value);
    return String(buffer);
}

String TypeName(const ObjectType* type) { return type ? String(type->GetName().GetText()) : String(); }

}  // namespace

// ---------------------------------------------------------------------------
// The engine's environment.

void SetLevelRecordReader(LevelRecordReader reader) { sLevelRecordReader = reader; }

void ForgetManifestClassesForTesting() {
    sGameConfig.Forget();
    sLoadTrigger.Forget();
}

ObjectType* ManifestEnvironmentImpl::FindTypeInScope(const ScopedPath& path) {
    return ObjectTypeRegistry::Get().FindTypeInScope(path);
}

ObjectType* ManifestEnvironmentImpl::FindClass(const char* path) {
    return ObjectTypeRegistry::Get().FindType(String(path));
}

ObjectType* ManifestEnvironmentImpl::GetLevelClass() { return FindClass(kLevelClass); }

bool ManifestEnvironmentImpl::IsLevelPath(const ScopedPath& path) {
    ObjectType* level = GetLevelClass();
    ObjectType* cls = ResourceMgr::Get().GetClassForFile(PathText(path));
    return level && cls && cls->IsA(level);
}

void ManifestEnvironmentImpl::GetWeakDependencies(const ScopedPath& path, DependencyNameSet& out) {
    if (ResourceDependencyDb* db = GetRegistryDependencyDb(ObjectTypeRegistry::Get())) db->GetWeakDependencies(path, out);
}

void ManifestEnvironmentImpl::GetStrongDependencies(const ScopedPath& path, DependencyNameSet& out) {
    if (ResourceDependencyDb* db = GetRegistryDependencyDb(ObjectTypeRegistry::Get()))
        db->GetStrongDependencies(path, out);
}

void ManifestEnvironmentImpl::CollectBoundary(const ScopedPath& path, DependencyNameSet& out) {
    if (ResourceDependencyDb* db = GetRegistryDependencyDb(ObjectTypeRegistry::Get())) db->CollectBoundary(path, out);
}

bool ManifestEnvironmentImpl::ReadLoadedLevel(const ScopedPath& path, Array<LevelObjectRecord>& out) {
    TypeRes level;
    gResourceMgr->ResolveByName(level, path, GetLevelClass());
    auto* resource = level.GetAs<ResourceBase>();
    if (!resource) return false;
    const int32 state = resource->GetState();
    if (state == kResourceUnloaded || state == kResourceLoading) resource->Load();
    if (resource->GetState() != kResourceLoaded) return false;
    if (sLevelRecordReader) sLevelRecordReader(resource, out);
    return true;
}

ObjectType* ManifestEnvironmentImpl::FindTypeByPath(const String& path, const ObjectType* base) {
    return gResourceMgr->FindTypeByPath(path, base);
}

// ---------------------------------------------------------------------------
// Manifest

Manifest::Manifest() = default;
Manifest::~Manifest() = default;

void Manifest::SerializeProperties(Archive& archive) {
    archive.BeginGroup(Object::GetTypeDesc()->GetName().GetText(), 2);
    Object::SerializeProperties(archive);
    archive.EndGroup();
    ObjectType* level = ManifestEnvironmentSeam::Get().GetLevelClass();
    archive.SetPropertyName(&kLevelsDecl);
    SerializeTypePtrArray(archive, mLevels, level);
    archive.SetPropertyName(&kOthersDecl);
    SerializeTypePtrArray(archive, mOthers, Object::GetTypeDesc());
    archive.SetPropertyName(&kIncludeDecl);
    SerializeArray(archive, mInclude, false, [](Archive& a, RenamedResOf<Manifest>& reference) {
        SerializeResourceRef(a, reference, Manifest::GetTypeDesc());
    });
    NS_PROPERTY(archive, mFollowWeak, "Follow weak references (ie: LoadTriggers & Gateways)");
    NS_PROPERTY(archive, mIncludeEditor, "Include types required for the editor");
}

void Manifest::GatherLevels(ScopedPathSet& out, bool skipLoadTriggers) {
    out.clear();
    ManifestEnvironment& environment = ManifestEnvironmentSeam::Get();
    ObjectType* gameConfig = sGameConfig.Get(environment);
    ObjectType* loadTrigger = sLoadTrigger.Get(environment);
    ObjectType* manifestClass = Manifest::GetTypeDesc();

    Array<ScopedPath> stack;
    stack.PushBack(PathOf(GetType()));
    ScopedPathSet visited;
    GatherLockScope lock;

    while (!stack.IsEmpty()) {
        const ScopedPath path = stack.Back();
        stack.PopBack();
        if (!visited.insert(path).second) continue;

        ObjectType* type = environment.FindTypeInScope(path);
        if (type && (type->IsA(manifestClass) || (gameConfig && type->IsA(gameConfig)))) {
            for (int pass = 0; pass < 2; ++pass) {
                ScopedPathSet targets;
                if (pass == 0) environment.GetWeakDependencies(path, targets);
                else environment.GetStrongDependencies(path, targets);
                for (const ScopedPath& target : targets)
                    if (visited.find(target) == visited.end()) stack.PushBack(target);
            }
            continue;
        }
        if (!environment.IsLevelPath(path)) continue;
        out.insert(path);
        if (skipLoadTriggers) continue;

        Array<LevelObjectRecord> records;
        if (!environment.ReadLoadedLevel(path, records)) continue;
        ObjectType* levelClass = environment.GetLevelClass();
        for (const LevelObjectRecord& record : records) {
            if (!loadTrigger || !record.type || !record.type->IsA(loadTrigger)) continue;
            PropertyTextReader reader;
            reader.Begin(record.text, 2, 3);
            // The trigger's "Level" as a type pointer: a path naming a type
            // of the level class.
            static constinit PropertyDecl kLevelDecl = {PropertyDecl::kPlainName, "Level", ""};
            reader.SetPropertyName(&kLevelDecl);
            ScopedPath targetPath;
            const uint32 mark = reader.RefusedMark();
            reader.SerializeScopedPath(targetPath);
            if (!reader.LoadDelivered(mark) || targetPath.mName.IsEmpty()) continue;
            ObjectType* target = environment.FindTypeInScope(targetPath);
            if (target && (!levelClass || target->IsA(levelClass))) stack.PushBack(PathOf(target));
        }
    }
}

void Manifest::GetLevelTypes(Array<ObjectType*>& out, bool skipLoadTriggers) {
    ScopedPathSet paths;
    GatherLevels(paths, skipLoadTriggers);
    ManifestEnvironment& environment = ManifestEnvironmentSeam::Get();
    ObjectType* level = environment.GetLevelClass();
    for (const ScopedPath& path : paths)
        if (ObjectType* type = environment.FindTypeByPath(PathText(path), level)) out.PushBack(type);
}

void Manifest::GetLevelPaths(Array<String>& out, bool expand) {
    out.Clear();
    if (expand) {
        ScopedPathSet paths;
        GatherLevels(paths, true);
        for (const ScopedPath& path : paths) out.PushBack(PathText(path));
        return;
    }
    for (ObjectType* type : mLevels)
        if (type) out.PushBack(PathText(PathOf(type)));
}

void Manifest::GetBoundaryLevels(const ScopedPath& name, ScopedPathSet& out) {
    ScopedPathSet levels;
    GatherLevels(levels, true);
    ScopedPathSet boundary;
    ManifestEnvironmentSeam::Get().CollectBoundary(name, boundary);
    for (const ScopedPath& path : boundary)
        if (levels.find(path) != levels.end()) out.insert(path);
}

void Manifest::GetDirectReferences(ScopedPathSet& out) {
    for (ObjectType* type : mLevels)
        if (type) out.insert(PathOf(type));
    for (ObjectType* type : mOthers)
        if (type) out.insert(PathOf(type));
    for (const RenamedResOf<Manifest>& reference : mInclude)
        if (ObjectType* type = reference.GetType()) out.insert(PathOf(type));
}

void TypeNameStem(const ObjectType* type, String& out) {
    out.Clear();
    if (!type) return;
    const char* name = type->GetName().GetText();
    const char* dot = name;
    while (*dot && *dot != '.') ++dot;
    out.Assign(name, uint32(dot - name));
}

// ---------------------------------------------------------------------------
// DlcManifest

void LocalizationResource::Serialize(Archive& archive) {
    NS_PROPERTY_NAMED(archive, "ResourceName", mResourceName, "The localization file to load.");
    NS_PROPERTY_NAMED(archive, "ReplaceResource", mReplaceResource, "The localization file to overwrite.");
}

DlcManifest::DlcManifest() = default;
DlcManifest::~DlcManifest() = default;

void DlcManifest::SerializeProperties(Archive& archive) {
    archive.BeginGroup(Manifest::GetTypeDesc()->GetName().GetText(), 2);
    Manifest::SerializeProperties(archive);
    archive.EndGroup();
    ObjectType* texture = ManifestEnvironmentSeam::Get().FindClass(kTextureClass);
    NS_PROPERTY(archive, mPackageID, "Specify what's in the DLC");
    NS_PROPERTY(archive, mLocalizationResources, "Localization data to load.", PropBlocks());
    archive.BeginGroup("Xbox 360 Package Settings", 1);
    NS_PROPERTY(archive, mXboxGameTitleTag, "Localization tag for the title of the main game");
    NS_PROPERTY(archive, mXboxDlcID, "7 digit hexadecimal ID for this DLC");
    NS_PROPERTY(archive, mXboxActivateYear, "Activation date year", PropRange(2010, 2050));
    NS_PROPERTY(archive, mXboxActivateMonth, "Activation date year", PropRange(1, 12));
    NS_PROPERTY(archive, mXboxActivateDay, "Activation date day", PropRange(1, 31));
    NS_PROPERTY(archive, mXboxPublisherFlags, "Hex flags (optional)");
    NS_PROPERTY(archive, mXboxHasCost, "Content package has cost");
    NS_PROPERTY(archive, mXboxIsMarketplace, "Is this package intended for Marketplace?");
    NS_PROPERTY(archive, mXboxAllowProfileTransfer, "Allow transfer between profiles (requires Marketplace)");
    NS_PROPERTY(archive, mXboxAllowDeviceTransfer, "Allow transfer between devices (requires Marketplace)");
    NS_PROPERTY(archive, mXboxDlcPackageIcon, "Dashboard icon image", PropRequired(texture));
    NS_PROPERTY(archive, mXboxTitleIcon, "Title image", PropRequired(texture));
    NS_PROPERTY(archive, mXboxDashboardNameTag, "Localization tag for DLC's dashboard name");
    NS_PROPERTY(archive, mXboxDescriptionTag, "Localization tag for DLC's description");
    archive.EndGroup();
    archive.BeginGroup("PS3 Package Settings", 1);
    NS_PROPERTY(archive, mPS3ContentID,
                "The ID string to include as part of the package name (Max 16 chars). Leave blank to generate from "
                "the manifest");
    NS_PROPERTY(archive, mPS3PackageMajorVersion, "The major version of the package.", PropRange(0, 99));
    NS_PROPERTY(archive, mPS3PackageMinorVersion, "The minor version of the package.", PropRange(0, 99));
    NS_PROPERTY(archive, mPS3ParentalLevel, "Parental level for the content package.", PropRange(1, 11));
    NS_PROPERTY(archive, mPS3GameTitleTag, "Localization tag for name to show in the game data area.");
    NS_PROPERTY(archive, mPS3PackageIcon, "Icon image", PropRequired(texture));
    NS_PROPERTY(archive, mPS3SfoFileLocation, "Location of SFO files to use.");
    archive.EndGroup();
}

String DlcManifest::GetActivationDate() const {
    String text = Decimal(mXboxActivateMonth);
    text += "/";
    text += Decimal(mXboxActivateDay);
    text += "/";
    text += Decimal(mXboxActivateYear);
    return text;
}

String DlcManifest::GetPackageVersion() const {
    String text = TwoDigits(mPS3PackageMajorVersion);
    text += ".";
    text += TwoDigits(mPS3PackageMinorVersion);
    return text;
}

String DlcManifest::GetParentalLevel() const { return Decimal(mPS3ParentalLevel); }

String DlcManifest::GetFullName() const { return GetScopedName().ToString(); }

String DlcManifest::GetContentId() const { return mPS3ContentID.IsEmpty() ? GetFullName() : mPS3ContentID; }

String DlcManifest::GetDlcPackageIconName() const { return TypeName(mXboxDlcPackageIcon); }

String DlcManifest::GetTitleIconName() const { return TypeName(mXboxTitleIcon); }
