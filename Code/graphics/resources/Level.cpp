#include "graphics/resources/Level.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "Base/Log.h"
#include "Base/Math/Matrix.h"
#include "Base/Platform/FileSystem.h"
#include "Base/Platform/MessageBox.h"
#include "Base/RunEnv.h"
#include "graphics/resources/MeshBase.h"
#include "resources/LevelFile.h"
#include "resources/DependencyDb.h"
#include "resources/ResourceMgr.h"
#include "resources/ResourceRef.h"
#include "resources/cache/CacheMgr.h"
#include "types/Archive.h"
#include "types/BaseEntity.h"
#include "types/DependencyCollector.h"
#include "types/ObjectTypeRegistry.h"
#include "types/Package.h"
#include "types/PropertyDecl.h"
#include "types/PropertyText.h"
#include "types/PropertyTextReader.h"
#include "types/PropertyTextUtil.h"
#include "types/PropertyTextWriter.h"
#include "types/RegistryLock.h"
#include "types/Serializers.h"
#include "types/TextLineReader.h"
#include "types/TypeCategory.h"
#include "types/TypeDecl.h"

NS_IMPLEMENT_CLASS(BaseLayer, Object, "/NE/Types/GraphicsRes/")
NS_IMPLEMENT_CLASS(Level, ResourceBase, "/NE/Types/GraphicsRes/")

BaseLayer::~BaseLayer() = default;

namespace {

const char* const kLevelExtensions[] = {".level", nullptr};
// Included prefab and layer files nest at most this deep.
constexpr uint32 kMaxIncludeDepth = 16;
// Object texts: the other platforms' form and the PC form (both laid out
// one property per line).
constexpr uint32 kOtherPlatformText = 0x24000000u | PTF_PRETTY;
constexpr uint32 kPcText = 0x24000001u | PTF_PRETTY;
// Category flags of classes: editor-side classes whose records keep their
// identity, and classes of the PC platform only.
constexpr uint32 kCategoryNamed = 0x100;
constexpr uint32 kCategoryPcOnly = 0x10000;
constexpr uint32 kRecordMemory = 40;

constinit PropertyDecl kCsgZoneDecl = PropertyDecl::Member("mCsgZoneType", "");
constinit PropertyDecl kPrefabDecl = PropertyDecl::Member("mPrefabType", "");
constinit PropertyDecl kLayerDecl = PropertyDecl::Member("mLayerType", "");
constinit PropertyDecl kEntityDecl = PropertyDecl::Member("mEntityType", "");
constinit PropertyDecl kEditInfoDecl = PropertyDecl::Member("mEditInfoType", "");
constinit PropertyDecl kJointDecl = PropertyDecl::Member("mJointType", "");

constexpr PropertyDecl kPlacePosition = {PropertyDecl::kPlainName, "Position", ""};
constexpr PropertyDecl kPlaceRotation = {PropertyDecl::kPlainName, "Rotation", ""};
constexpr PropertyDecl kPlaceLevel = {PropertyDecl::kPlainName, "Level", ""};
constexpr PropertyDecl kPlaceLayer = {PropertyDecl::kPlainName, "Layer", ""};
constexpr PropertyDecl kPlaceInstance = {PropertyDecl::kPlainName, "Instance", ""};
constexpr PropertyDecl kPlaceOverrides = {PropertyDecl::kPlainName, "Overrides", ""};

const Array<CompiledObject>& NoCompiledObjects() {
    static const Array<CompiledObject> sNone;
    return sNone;
}

String PathText(const ScopedPath& path) {
    String text(path.mScope.GetText());
    text += path.mName.GetText();
    return text;
}

bool Contains(const Array<ScopedPath>& list, const ScopedPath& path) {
    for (const ScopedPath& entry : list)
        if (entry == path) return true;
    return false;
}

void AppendUInt32(Array<uint8>& out, uint32 value) {
    for (int32 shift = 0; shift < 32; shift += 8) out.PushBack(uint8(value >> shift));
}

uint32 ReadUInt32(const uint8* p) {
    return uint32(p[0]) | uint32(p[1]) << 8 | uint32(p[2]) << 16 | uint32(p[3]) << 24;
}

// The class of a block, looked up with the file's scope as the current one.
struct BlockLookup {
    ObjectType* fileType;
    Symbol scope;
};

ObjectType* FindBlockClass(const String& path, void* context) {
    const BlockLookup& lookup = *static_cast<const BlockLookup*>(context);
    RegistryLockScope scope(lookup.fileType, lookup.scope);
    return ObjectTypeRegistry::Get().FindType(path);
}

String FormatTransformText(const Vector& position, const Quaternion& rotation) {
    char buffer[256];
    std::snprintf(buffer, sizeof(buffer), "Position={%.9g,%.9g,%.9g}\nRotation={%.9g,%.9g,%.9g,%.9g}\n",
                  double(position.x), double(position.y), double(position.z), double(rotation.x),
                  double(rotation.y), double(rotation.z), double(rotation.w));
    return String(buffer);
}

// One cooked record list with the texts it carries.
struct TextBlocks {
    Array<Array<uint8>> blocks;
    Array<uint32> lengths;

    uint32 ByteCount() const {
        uint32 total = 0;
        for (const Array<uint8>& block : blocks) total += uint32(block.Size());
        return total;
    }
};

// Copies the record with an empty text into the list; the text (and its zero
// byte) goes into the current block while the block stays within the limit.
void AddCookedRecord(Array<ObjectRecord>& list, TextBlocks& texts, const ObjectRecord& record) {
    ObjectRecord& copy = list.EmplaceBack();
    copy.type = record.type;
    copy.scope = record.scope;
    copy.instanceNumber = record.instanceNumber;
    const uint32 length = record.text.Length();
    if (texts.blocks.IsEmpty()) texts.blocks.EmplaceBack();
    if (texts.blocks.Back().Size() + length > Level::kTextBlockLimit) texts.blocks.EmplaceBack();
    Array<uint8>& block = texts.blocks.Back();
    const uint8* bytes = reinterpret_cast<const uint8*>(record.text.CStr());
    for (uint32 i = 0; i < length; ++i) block.PushBack(bytes[i]);
    block.PushBack(0);
    texts.lengths.PushBack(length);
}

uint32 InstanceBytes(const Array<ObjectRecord>& list) {
    uint32 total = 0;
    for (const ObjectRecord& record : list)
        if (record.type) total += record.type->GetInstanceSize();
    return total;
}

void WriteTypeList(Archive& archive, Array<ObjectType*>& list) {
    uint32 count = uint32(list.Size());
    archive.SerializeUInt32(count);
    for (ObjectType*& type : list) SerializeTypePtr(archive, type, Object::GetTypeDesc());
}

// Reads a list of type pointers one at a time: a damaged count never sizes it.
bool ReadTypeList(Archive& archive, Array<ObjectType*>& list) {
    list.Clear();
    uint32 count = 0;
    archive.SerializeUInt32(count);
    for (uint32 i = 0; i < count && !archive.HasFailed(); ++i) {
        ObjectType* type = nullptr;
        SerializeTypePtr(archive, type, Object::GetTypeDesc());
        if (archive.HasFailed()) break;
        list.PushBack(type);
    }
    return !archive.HasFailed();
}

}  // namespace

// ---- placement --------------------------------------------------------------

void ReadLevelPlacement(const String& text, bool layer, LevelPlacement& out) {
    out = LevelPlacement();
    PropertyTextReader reader;
    reader.Begin(text, PTF_LENIENT);
    if (!layer) {
        PropertyDecl position = kPlacePosition;
        reader.SetPropertyName(&position);
        Vector3 place(out.position);
        SerializeVector3Info(reader, place);
        out.position = place.ToVector();
        PropertyDecl rotation = kPlaceRotation;
        reader.SetPropertyName(&rotation);
        SerializeRotation(reader, out.rotation);
    }
    PropertyDecl file = layer ? kPlaceLayer : kPlaceLevel;
    reader.SetPropertyName(&file);
    if (reader.HasValue()) {
        // The file's type is made when first named.
        ScopedPath path;
        reader.SerializeScopedPath(path);
        if (!path.mName.IsEmpty()) {
            String pathText(path.mScope.GetText());
            pathText += path.mName.GetText();
            TypeRes reference;
            ResourceMgr::Get().ResolveByPath(reference, pathText, Level::GetTypeDesc());
            ObjectType* type = reference.GetType();
            out.file = type && type->IsA(Level::GetTypeDesc()) ? type : nullptr;
        }
    }
    PropertyDecl instance = kPlaceInstance;
    reader.SetPropertyName(&instance);
    if (reader.HasValue()) {
        out.hasInstance = true;
        reader.SerializeUInt32(out.instance);
    }
    PropertyDecl overrides = kPlaceOverrides;
    reader.SetPropertyName(&overrides);
    SerializeObjectOverrideProperty(reader, out.overrides);
    reader.Finish();
}

namespace {
// parent + kind + number + "/".
Symbol MakeIncludeScope(Symbol parent, const char* kind, const char* number) {
    String scope(parent.GetText());
    scope += kind;
    scope += number;
    scope += "/";
    return Symbol(scope.CStr());
}
}  // namespace

Symbol MakePrefabScope(Symbol parent, int32 instance) {
    char number[16];
    std::snprintf(number, sizeof(number), "%d", instance);
    return MakeIncludeScope(parent, "Prefab", number);
}

Symbol MakeLayerScope(Symbol parent, uint32 instance) {
    char number[16];
    std::snprintf(number, sizeof(number), "%u", instance);
    return MakeIncludeScope(parent, "Layer", number);
}

// ---- the resource -------------------------------------------------------------

struct Level::ReadContext {
    ObjectType* fileType = nullptr;
    Matrix44 transform;
    bool hasTransform = false;
    Symbol scope;
    Array<ObjectOverride> overrides;
};

Level::Level() = default;

Level::~Level() {
    ClearBuildData();
    ClearLoadedData();
}

void Level::SerializeProperties(Archive& archive) {
    archive.BeginGroup("ResourceBase", 2);
    ResourceBase::SerializeProperties(archive);
    archive.EndGroup();
    ObjectType* Level::* const members[] = {&Level::mCsgZoneType, &Level::mPrefabType,   &Level::mLayerType,
                                            &Level::mEntityType,  &Level::mEditInfoType, &Level::mJointType};
    PropertyDecl* const decls[] = {&kCsgZoneDecl, &kPrefabDecl, &kLayerDecl, &kEntityDecl, &kEditInfoDecl, &kJointDecl};
    for (uint32 i = 0; i < 6; ++i) {
        archive.SetPropertyName(decls[i]);
        SerializeTypePtr(archive, this->*members[i], Object::GetTypeDesc());
    }
}

const char* const* Level::GetSourceExtensions() const { return kLevelExtensions; }

uint32 Level::GetDataMemorySize(int32 category) const {
    // 8 stands for the running platform, whose entry is the first.
    if (category == int32(kPlatformCount)) category = 0;
    return category >= 0 && category < int32(kPlatformCount) ? mPlatformSizes[category] : 0;
}

int32 Level::GetLoadPriority() const { return 100; }
bool Level::IsCached() const { return true; }
bool Level::CooksAtLoad() const { return true; }
uint32 Level::GetVersion() const { return kVersion; }

void Level::SetRoleTypes(ObjectType* prefab, ObjectType* layer, ObjectType* entity, ObjectType* editInfo,
                         ObjectType* joint, ObjectType* csgZone) {
    mPrefabType = prefab;
    mLayerType = layer;
    mEntityType = entity;
    mEditInfoType = editInfo;
    mJointType = joint;
    mCsgZoneType = csgZone;
}

uint32 Level::GetTextBlockSize(uint32 index) const {
    return index < mTextBlocks.Size() ? uint32(mTextBlocks[index].Size()) : 0;
}

const Array<uint8>& Level::GetCookedCacheBody(uint32 platform) const {
    return platform < kPlatformCount ? mCookedBodies[platform] : ResourceBase::GetCookedCacheBody(platform);
}

ObjectType* Level::GetScopeType() {
    if (mScopeType) return mScopeType;
    ObjectType* type = GetType();
    if (!type) return nullptr;
    String name(type->GetName().GetText());
    const char* text = name.CStr();
    const char* dot = std::strrchr(text, '.');
    String path(type->GetScope().GetText());
    path += dot ? String(text, uint32(dot - text)) : name;
    path += "/Scope";
    mScopeType = ObjectTypeRegistry::Get().FindOrCreateType(path, Object::GetTypeDesc(), 0, 0, true);
    return mScopeType;
}

void Level::CompleteLoad() {
    if (mState == kResourceUnloaded || mState == kResourceLoading) Load();
}

const Array<ObjectRecord>& Level::GetInstances() {
    CompleteLoad();
    return mSharedRecords;
}

const Array<ObjectRecord>& Level::GetNamedInstances() {
    CompleteLoad();
    return mState == kResourceLoaded ? mNamedRecords : mSharedRecords;
}

const Array<CompiledObject>& Level::GetCompiledObjects() { return NoCompiledObjects(); }

void Level::ClearBuildData() {
    mPcVariants.Clear();
    mOtherVariants.Clear();
    mObjectExtraTypes.Clear();
    mObjectStrongTypes.Clear();
}

namespace {
// Sets the top-level line "name=value" of a property text: the first line
// that gives name is replaced, or the line is appended.
void SetPropertyLine(String& text, const char* name, const char* value) {
    const size_t nameLength = std::strlen(name);
    String out;
    bool set = false;
    const char* p = text.CStr();
    const char* end = p + text.Length();
    while (p < end) {
        const char* lineEnd = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
        if (!lineEnd) lineEnd = end;
        const bool match = !set && size_t(lineEnd - p) > nameLength && std::strncmp(p, name, nameLength) == 0 &&
                           p[nameLength] == '=';
        if (match) {
            out += name;
            out += "=";
            out += value;
            set = true;
        } else {
            out += String(p, uint32(lineEnd - p));
        }
        out += "\n";
        p = lineEnd + 1;
    }
    if (!set) {
        out += name;
        out += "=";
        out += value;
        out += "\n";
    }
    text = out;
}

void AddOnce(Array<ObjectType*>& list, ObjectType* type) {
    if (!type) return;
    for (ObjectType* known : list)
        if (known == type) return;
    list.PushBack(type);
}
}  // namespace

// The reflection material, when the object is a CSG zone whose mesh has
// reflection polygons; else null.
ObjectType* Level::FindReflectionMaterial(Object& object) const {
    if (!mCsgZoneType || !object.IsA(mCsgZoneType)) return nullptr;
    const BaseEntity* zone = ObjectCast<BaseEntity>(&object);
    const TypeRes* meshRef = zone ? zone->GetMeshRef() : nullptr;
    if (!meshRef) return nullptr;
    // Held while it is looked at.
    const TypeRes mesh = *meshRef;
    const MeshBase* loaded = mesh.GetAs<MeshBase>();
    if (!loaded || loaded->GetPolygonList(MeshBase::kReflectionPolygons).IsEmpty()) return nullptr;
    return ObjectTypeRegistry::Get().FindType(String("/NE/Materials/Reflection"));
}

// The resources an object holds by strong reference, the types it points at
// and the extra types it asks for: the level keeps them with its records.
void Level::GatherDependencies(Object& object) {
    Array<ObjectType*> extra;
    object.GatherExtraDependencies(extra);
    DependencyCollector collector;
    collector.Reset(DependencyCollector::kCollectPlainTypes | DependencyCollector::kCollectFlaggedTypes);
    SerializeObject(&object, collector, true);
    Array<ObjectType*> strong;
    for (ObjectType* type : collector.GetPlainRefs()) {
        AddOnce(mResources, type);
        AddOnce(strong, type);
    }
    // A CSG zone whose mesh has reflecting surfaces draws them with the
    // reflection material: the level keeps it loaded too.
    if (ObjectType* reflection = FindReflectionMaterial(object)) {
        AddOnce(mResources, reflection);
        AddOnce(strong, reflection);
    }
    for (ObjectType* type : collector.GetFlag4Refs()) AddOnce(mReferencedTypes, type);
    for (ObjectType* type : extra) AddOnce(mPreloadTypes, type);
    mObjectExtraTypes.PushBack(extra);
    mObjectStrongTypes.PushBack(strong);
}

// An extra type that some object already reaches through the resources it
// holds (and their dependencies, as the dependency database knows them) is
// not preloaded; an object's own extra types never prune each other.
void Level::PruneExtraTypes() {
    ResourceDependencyDb* database = GetRegistryDependencyDb(ObjectTypeRegistry::Get());
    if (mPreloadTypes.IsEmpty() || !database) return;
    for (uint32 i = 0; i < mObjectStrongTypes.Size() && i < mObjectExtraTypes.Size(); ++i) {
        DependencyNameSet strong;
        for (ObjectType* type : mObjectStrongTypes[i]) strong.insert(type->GetScopedName());
        if (strong.empty()) continue;
        DependencyNameSet reached;
        database->GatherToSet(strong, reached, false);
        for (const ScopedPath& path : reached) {
            bool own = false;
            for (ObjectType* type : mObjectExtraTypes[i]) own |= type->GetScopedName() == path;
            if (own) continue;
            for (uint32 k = 0; k < mPreloadTypes.Size(); ++k)
                if (mPreloadTypes[k]->GetScopedName() == path) {
                    mPreloadTypes.Erase(mPreloadTypes.begin() + k, mPreloadTypes.begin() + k + 1);
                    break;
                }
        }
    }
}

// A loaded level holds the resources its objects name, so that they stay
// loaded as long as the level does.
void Level::HoldResources() {
    mHeldResources.Clear();
    for (ObjectType* type : mResources) {
        TypeRes held;
        ResourceMgr::Get().ResolveByType(held, type, ResourceBase::GetTypeDesc());
        if (held.GetType()) mHeldResources.PushBack(held);
    }
}

void Level::ClearLoadedData() {
    mHeldResources.Clear();
    mSharedRecords.Clear();
    mNamedRecords.Clear();
    mResources.Free();
    mReferencedTypes.Free();
    mPreloadTypes.Free();
    mTextBlocks.Clear();
    mBlockSizes.Free();
    mTextLengths.Free();
    mPendingBody.Free();
    mBodyRead = false;
}

// ---- reading the level files ----------------------------------------------------

bool Level::GatherSourceFiles(Array<ScopedPath>& files) {
    ObjectType* type = GetType();
    if (!type) return false;
    ClearLoadedData();
    ClearBuildData();
    ReadContext context;
    context.fileType = type;
    context.scope = Symbol("/");
    Array<ScopedPath> stack;
    if (!ReadLevelFile(context, files, stack)) return false;
    // The packages that give this level type and the level class their role
    // classes are sources too: a changed role rebuilds the level.
    for (ObjectType* t = type; t; t = t->GetParent()) {
        if (const Package* package = t->GetPackage())
            if (!package->mFullName.mName.IsEmpty() && !Contains(files, package->mFullName))
                files.PushBack(package->mFullName);
        if (t == Level::GetTypeDesc()) break;
    }
    PruneExtraTypes();
    return true;
}

bool Level::ReadLevelFile(ReadContext& context, Array<ScopedPath>& sources, Array<ScopedPath>& stack) {
    const ScopedPath path = context.fileType->GetScopedName();
    const String enginePath = PathText(path);
    if (stack.Size() >= kMaxIncludeDepth) {
        gLogResources.Begin(kLogError) << "Level " << enginePath << " is included more than " << kMaxIncludeDepth
                                       << " files deep; it is not read.\n";
        return false;
    }
    const uint32 length = enginePath.Length();
    if (length < 6 || std::strcmp(enginePath.CStr() + length - 6, ".level") != 0) {
        gLogResources.Begin(kLogError) << "Level file " << enginePath << " is not a \".level\" file; it is not read.\n";
        return false;
    }
    // A name that climbs out of the content root gives no path.
    const String systemPath = MakeSystemPath(enginePath);
    if (systemPath.IsEmpty() || !Exists(systemPath)) {
        if (!stack.IsEmpty())
            gLogResources.Begin(kLogError) << "Level file " << enginePath << " is missing.\n";
        return false;
    }
    if (!Contains(sources, path)) sources.PushBack(path);
    TextLineReader reader(systemPath);
    if (!reader.IsOpen()) return false;
    LevelFile file;
    if (!ParseLevelFile(reader.GetText(), file, enginePath.CStr())) return false;

    Array<ObjectRecord> records;
    BlockLookup lookup{context.fileType, path.mScope};
    BuildLevelRecords(file, Symbol(), records, enginePath.CStr(), &FindBlockClass, &lookup);

    stack.PushBack(path);
    bool sawEditInfo = false;
    for (ObjectRecord& record : records) {
        if ((mEditInfoType && record.type->IsA(mEditInfoType)) || (mJointType && record.type->IsA(mJointType)))
            sawEditInfo = true;
        ProcessRecord(context, sources, stack, record);
    }
    if (!sawEditInfo && mEditInfoType) {
        ObjectRecord record;
        record.type = mEditInfoType;
        record.text = "Instance=0\n";
        record.instanceNumber = 0;
        ProcessRecord(context, sources, stack, record);
    }
    stack.PopBack();
    return true;
}

void Level::ProcessRecord(ReadContext& context, Array<ScopedPath>& sources, Array<ScopedPath>& stack,
                          ObjectRecord& record) {
    ObjectType* type = record.type;
    if (!type || type->IsAbstract() || (type->mState & ObjectType::kStateNotConcrete)) return;
    // A class from a package: the package file is a source of the level.
    if (const Package* package = type->GetPackage())
        if (!package->mFullName.mName.IsEmpty() && !Contains(sources, package->mFullName))
            sources.PushBack(package->mFullName);
    ObjectTypeRegistry& registry = ObjectTypeRegistry::Get();
    record.scope = context.scope;
    SmartPtr<Object> handle;
    registry.CreateInstance(handle, type);
    Object* object = handle.Get();
    if (!object) {
        gLogResources.Begin(kLogError) << "Level " << PathText(GetType()->GetScopedName()) << ": no object of "
                                       << PathText(type->GetScopedName()) << " could be made; it is left out.\n";
        return;
    }
    object->SetScope(context.scope);
    if (!record.text.IsEmpty()) {
        // Baked data (light maps and the like) that an included prefab or
        // layer file carries never survives into the including level: the
        // object's own is written first and read back over the file's.
        String baked;
        if (stack.Size() > 1) {
            PropertyTextWriter writer(3);
            writer.Begin();
            writer.mScope = object->GetScope();
            object->SerializeBakedProperties(writer, true);
            writer.Finish();
            baked = writer.GetText();
        }
        registry.ParsePropertyText(context.fileType, record.text, object, 0);
        if (!baked.IsEmpty()) registry.ParsePropertyText(context.fileType, baked, object, PTF_LENIENT);
    }

    // The including file's placement moves entities.
    if (context.hasTransform && mEntityType && object->IsA(mEntityType)) {
        if (BaseEntity* entity = ObjectCast<BaseEntity>(object)) {
            const Vector position = Matrix44::TransformCoord(context.transform, entity->GetPosition());
            Matrix44 rotation = Matrix44::FromQuaternion(Vector(0, 0, 0), entity->GetRotation());
            Matrix44 moved;
            Matrix44::Multiply(moved, rotation, context.transform);
            registry.ParsePropertyText(context.fileType, FormatTransformText(position, moved.GetQuaternion()), object,
                                       PTF_LENIENT);
        }
    }

    if (!context.overrides.IsEmpty()) {
        const String key = ScopedName(context.scope, type->GetName(), object->GetInstanceId()).ToString();
        for (const ObjectOverride& entry : context.overrides) {
            if (std::strcmp(entry.mName.CStr(), key.CStr()) != 0) continue;
            registry.ParsePropertyText(context.fileType, entry.mProperties, object, PTF_LENIENT);
            break;
        }
    }

    // Prefabs and layers include their files.
    const bool prefab = mPrefabType && type->IsA(mPrefabType);
    const bool layer = !prefab && mLayerType && type->IsA(mLayerType);
    if (prefab || layer) {
        LevelPlacement placement;
        ReadLevelPlacement(record.text, layer, placement);
        ReadContext inner;
        inner.fileType = placement.file;
        inner.overrides = placement.overrides;
        if (prefab) {
            inner.transform = Matrix44::FromQuaternion(placement.position, placement.rotation);
            inner.hasTransform = !Matrix44::NearlyEqual(inner.transform, Matrix44::Identity(), 1e-6f);
            if (placement.hasInstance) inner.scope = MakePrefabScope(context.scope, int32(placement.instance));
        } else {
            if (IsLayerScope(context.scope.GetText())) {
                String text("Layers within layers are illegal. The layer ");
                text += context.scope.GetText();
                text += type->GetName().GetText();
                text += " will be ignored.\n";
                gLogResources.Print(kLogWarning, "%s", text.CStr());
                if (!IsStrippedInstallation() && !GetRunSwitches().mSilent)
                    ShowMessageBox(nullptr, MSGBOX_WARNING, String("Loading Level"), text);
                return;
            }
            inner.scope = MakeLayerScope(context.scope, placement.instance);
        }
        if (inner.fileType) {
            if (Contains(stack, inner.fileType->GetScopedName())) {
                gLogResources.Begin(kLogError) << "Level file " << PathText(inner.fileType->GetScopedName())
                                               << " includes itself; the object " << context.scope.GetText()
                                               << type->GetName().GetText() << " is left out.\n";
                return;
            }
            ReadLevelFile(inner, sources, stack);
        }
    }

    // Recording: the object's canonical texts, read back in the level's scope.
    String otherText;
    String pcText;
    {
        RegistryLockScope scope(GetScopeType(), context.scope);
        registry.GetObjectText(handle, otherText, kOtherPlatformText);
        registry.GetObjectText(handle, pcText, kPcText);
    }
    object->OnAddedToLevel(ScopedName(GetScope(), GetType()->GetName(), GetInstanceId()).ToString());
    record.instanceNumber = object->GetInstanceId();
    bool noAlias = true;
    ObjectType* aliasType = object->IsAliased() ? object->GetAliasType(noAlias) : nullptr;
    if (aliasType) {
        // Every target creates the alias in the object's place; the aliased
        // object keeps its identity in the named list.
        SetPropertyLine(record.text, "IsAliased", "0");
        SmartPtr<Object> alias;
        registry.CreateInstance(alias, aliasType);
        if (alias) {
            alias->SetScope(record.scope);
            String aliasText;
            {
                RegistryLockScope scope(GetScopeType(), context.scope);
                registry.ParsePropertyText(GetScopeType(), record.text, alias.Get(), PTF_LENIENT);
                registry.GetObjectText(alias, aliasText, kOtherPlatformText);
            }
            GatherDependencies(*alias);
            ObjectRecord aliasRecord;
            aliasRecord.type = aliasType;
            aliasRecord.text = aliasText;
            aliasRecord.scope = record.scope;
            aliasRecord.instanceNumber = alias->GetInstanceId();
            mSharedRecords.PushBack(aliasRecord);
        }
        GatherDependencies(*object);
        record.text = pcText;
        mNamedRecords.PushBack(record);
        return;
    }
    const BaseEntity* entity = ObjectCast<BaseEntity>(object);
    if (object->IsAliased() || TypeHasCategory(type, kCategoryNamed) || (entity && entity->NeedsPersistentName())) {
        record.text = pcText;
        mNamedRecords.PushBack(record);
        return;
    }
    GatherDependencies(*object);
    if (std::strcmp(otherText.CStr(), pcText.CStr()) == 0) {
        record.text = pcText;
        mSharedRecords.PushBack(record);
    } else {
        record.text = otherText;
        mOtherVariants.PushBack(record);
        record.text = pcText;
        mPcVariants.PushBack(record);
    }
}

bool Level::LoadFromSource() {
    Array<ScopedPath> files;
    if (!GatherSourceFiles(files)) return false;
    // Without a cache the PC forms are what this platform creates.
    for (ObjectRecord& record : mPcVariants) mSharedRecords.PushBack(record);
    ClearBuildData();
    HoldResources();
    return true;
}

// ---- cooking -------------------------------------------------------------------

bool Level::WriteCacheHeaders(const CacheHeaderWriters& writers) {
    if (!ResourceBase::WriteCacheHeaders(writers)) return false;
    Array<ObjectRecord> pcList;
    Array<ObjectRecord> namedList;
    Array<ObjectRecord> otherList;
    TextBlocks pcTexts;
    TextBlocks otherTexts;
    for (const ObjectRecord& record : mSharedRecords) AddCookedRecord(pcList, pcTexts, record);
    for (const ObjectRecord& record : mPcVariants) AddCookedRecord(pcList, pcTexts, record);
    for (const ObjectRecord& record : mNamedRecords) AddCookedRecord(namedList, pcTexts, record);
    for (const ObjectRecord& record : mSharedRecords)
        if (!TypeHasCategory(record.type, kCategoryPcOnly)) AddCookedRecord(otherList, otherTexts, record);
    for (const ObjectRecord& record : mOtherVariants)
        if (!TypeHasCategory(record.type, kCategoryPcOnly)) AddCookedRecord(otherList, otherTexts, record);

    mPlatformSizes[0] = kRecordMemory * uint32(pcList.Size() + namedList.Size()) + pcTexts.ByteCount() +
                        InstanceBytes(pcList);
    const uint32 otherSize = kRecordMemory * uint32(otherList.Size()) + otherTexts.ByteCount() + InstanceBytes(otherList);
    for (uint32 k = 1; k < kPlatformCount; ++k) mPlatformSizes[k] = otherSize;

    for (uint32 k = 0; k < kPlatformCount; ++k) {
        mCookedBodies[k].Clear();
        Archive* archive = writers.mArchives[k];
        if (!archive) continue;
        TextBlocks& texts = k == 0 ? pcTexts : otherTexts;
        WriteTypeList(*archive, mResources);
        WriteTypeList(*archive, mReferencedTypes);
        if (k == 0) {
            SerializeObjectRecordList(*archive, pcList);
            SerializeObjectRecordList(*archive, namedList);
        } else {
            SerializeObjectRecordList(*archive, otherList);
        }
        WriteTypeList(*archive, mPreloadTypes);
        uint32 blockCount = uint32(texts.blocks.Size());
        archive->SerializeUInt32(blockCount);
        for (Array<uint8>& block : texts.blocks) {
            uint32 size = uint32(block.Size());
            archive->SerializeUInt32(size);
        }
        for (uint32& size : mPlatformSizes) archive->SerializeUInt32(size);

        Array<uint8>& body = mCookedBodies[k];
        for (uint32 length : texts.lengths) AppendUInt32(body, length);
        for (const Array<uint8>& block : texts.blocks)
            for (uint8 byte : block) body.PushBack(byte);
    }
    return true;
}

// ---- loading -------------------------------------------------------------------

bool Level::SerializeCacheHeader(Archive& archive) {
    if (!archive.IsLoading()) return ResourceBase::SerializeCacheHeader(archive);
    ClearLoadedData();
    if (!ResourceBase::SerializeCacheHeader(archive)) return false;
    if (!ReadTypeList(archive, mResources) || !ReadTypeList(archive, mReferencedTypes)) return false;
    SerializeObjectRecordList(archive, mSharedRecords);
    SerializeObjectRecordList(archive, mNamedRecords);
    if (archive.HasFailed() || !ReadTypeList(archive, mPreloadTypes)) return false;
    uint32 blockCount = 0;
    archive.SerializeUInt32(blockCount);
    for (uint32 i = 0; i < blockCount && !archive.HasFailed(); ++i) {
        uint32 size = 0;
        archive.SerializeUInt32(size);
        if (!archive.HasFailed()) mBlockSizes.PushBack(size);
    }
    for (uint32& size : mPlatformSizes) archive.SerializeUInt32(size);
    return archive.mError == kArchiveOk;
}

bool Level::ReadCacheBody(CacheHandle* body) {
    mPendingBody.Clear();
    mBodyRead = true;
    if (!body) return true;
    const uint32 size = body->GetSize();
    if (size == 0) return true;
    mPendingBody.Resize(size);
    // An asynchronous read delivers later; the bytes are parsed on finish.
    return body->Read(mPendingBody.Data(), size) != kCacheReadFailed;
}

bool Level::ParseBody(const uint8* bytes, uint32 size) {
    const uint64 recordCount = uint64(mSharedRecords.Size()) + mNamedRecords.Size();
    uint64 expected = recordCount * 4;
    for (uint32 blockSize : mBlockSizes) expected += blockSize;
    if (recordCount != 0 && mBlockSizes.IsEmpty()) return false;
    if (expected != size) return false;
    mTextLengths.Clear();
    for (uint64 i = 0; i < recordCount; ++i) mTextLengths.PushBack(ReadUInt32(bytes + i * 4));
    const uint8* cursor = bytes + recordCount * 4;
    for (uint32 blockSize : mBlockSizes) {
        Array<uint8>& block = mTextBlocks.EmplaceBack();
        block.Resize(blockSize);
        if (blockSize) std::memcpy(block.Data(), cursor, blockSize);
        cursor += blockSize;
    }
    return true;
}

bool Level::FinishCacheLoad() {
    const bool parsed = ParseBody(mPendingBody.Data(), uint32(mPendingBody.Size()));
    mPendingBody.Free();
    if (!parsed) {
        gLogResources.Begin(kLogError) << "Level " << GetFullName()
                                       << ": its cached body does not match its header.\n";
        ClearLoadedData();
        return false;
    }
    // Each record borrows its text from the blocks.
    uint32 blockIndex = 0;
    uint32 offset = 0;
    uint32 lengthIndex = 0;
    Array<ObjectRecord>* lists[] = {&mSharedRecords, &mNamedRecords};
    for (Array<ObjectRecord>* list : lists) {
        for (ObjectRecord& record : *list) {
            while (blockIndex < mTextBlocks.Size() && offset >= mTextBlocks[blockIndex].Size()) {
                ++blockIndex;
                offset = 0;
            }
            const uint32 length = mTextLengths[lengthIndex++];
            if (blockIndex >= mTextBlocks.Size() || uint64(offset) + length >= mTextBlocks[blockIndex].Size() ||
                mTextBlocks[blockIndex][offset + length] != 0) {
                gLogResources.Begin(kLogError) << "Level " << GetFullName()
                                               << ": a record text overruns its cached block.\n";
                ClearLoadedData();
                return false;
            }
            record.text = String::Borrow(reinterpret_cast<const char*>(mTextBlocks[blockIndex].Data()) + offset,
                                         length);
            offset += length + 1;
        }
    }
    mTextLengths.Free();
    mBlockSizes.Free();
    HoldResources();
    return true;
}
