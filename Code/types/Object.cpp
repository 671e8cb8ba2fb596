#include "types/Object.h"

#include "Base/Platform/FileSystem.h"
#include "Base/Memory.h"
#include "types/Archive.h"
#include "types/ObjectType.h"
#include "types/ObjectTypeRegistry.h"
#include "types/Package.h"
#include "types/PropertyDecl.h"
#include "types/RegistryLock.h"
#include "types/ReplicatedVar.h"

namespace {
thread_local ObjectType* tConstructionType = nullptr;
uint64 gSerializedObjects = 0;
uint64 gReplicatedObjects = 0;
TempFile::PurgeQuery gPurgeQuery = nullptr;

constexpr PropertyDecl kInstanceDecl = PropertyDecl::Member("mInstance", "A scope-unique ID");
}  // namespace

ObjectType* Object::GetTypeDesc() {
    static ClassType<Object> sType("/NE/Types/Base/", "Object", nullptr);
    return &sType;
}

// Makes the descriptor at start-up, like every declared class.
static ObjectType* const sObjectTypeInit [[maybe_unused]] = Object::GetTypeDesc();

void Object::SetConstructionType(ObjectType* type) { tConstructionType = type; }

Object::Object()
    : mType(tConstructionType ? tConstructionType : GetTypeDesc()),
      mApplyingType(nullptr),
      mInstance(-1),
      mRole(0),
      mFlags{0, 0, 0, 0},
      mNamedRefCount(0),
      mDirty(1),
      mRequestedKind(0),
      mSpare(0) {
    tConstructionType = nullptr;
}

Object::Object(const Object& other)
    : mType(other.mType),
      mApplyingType(other.mApplyingType),
      mSelf(other.mSelf),
      mScope(other.mScope),
      mInstance(other.mInstance),
      mRole(other.mRole),
      mFlags{other.mFlags[0], other.mFlags[1], other.mFlags[2], other.mFlags[3]},
      mNamedRefCount(other.mNamedRefCount),
      mDirty(other.mDirty),
      mRequestedKind(other.mRequestedKind),
      mSpare(uint8(other.mSpare & ~kSpareNumbered)) {  // a copy is not the registry's
    tConstructionType = nullptr;
}

Object::~Object() {
    mType = nullptr;
    mApplyingType = nullptr;
}

void* Object::operator new(size_t size) {
    void* block = MemAlloc(&gHeapBase, size, true);
    if (!block) throw std::bad_alloc();
    return block;
}

void* Object::operator new(size_t size, std::align_val_t alignment) {
    void* block = MemAllocAligned(&gHeapBase, size_t(alignment), size, true);
    if (!block) throw std::bad_alloc();
    return block;
}

void Object::operator delete(void* block) { MemFree(nullptr, block); }

void Object::operator delete(void* block, std::align_val_t) { MemFree(nullptr, block); }

// ---- virtual operations ------------------------------------------------------------

void Object::RegisterPorts() {}
void Object::OnAddedToRegion() {}
void Object::OnRegistered() {}
void Object::StartMaster() {}
void Object::StartReplica() {}
void Object::OnRemoving() {}
void Object::OnDestroying() {}
void Object::OnRemovedFromRegion() {}
void Object::GetAssetName(Symbol& out) const { out = Symbol(); }

void* Object::GetLoadInfo(bool& ready) {
    ready = true;
    return nullptr;
}

bool Object::HasPortConnections() const { return false; }

void Object::SerializeProperties(Archive& archive) {
    if (!archive.mBlocks.IsEmpty()) return;  // owned sub-object or array element
    archive.PushLevel(1);
    PropertyDecl decl = kInstanceDecl;
    archive.SetPropertyName(&decl);
    const int32 before = mInstance;
    SerializeTrackedInt32(archive, mInstance, mInstanceTracker);
    if (mInstance != before) ObjectTypeRegistry::NoteInstanceName(*this);
    archive.PopLevel();
    ++gSerializedObjects;
}

void Object::Replicate(Archive& archive) {
    archive.SetReplicationLevel(4);
    archive.SetChangeTracker(&mInstanceTracker);
    uint32 instance = uint32(mInstance);
    uint32 mark = archive.RefusedMark();
    archive.SerializeUInt32(instance);
    if (!archive.IsLoading() || archive.LoadDelivered(mark)) mInstance = int32(instance);
    archive.SetChangeTracker(&mScopeTracker);
    archive.SerializeSymbol(mScope);
    if (archive.IsLoading()) ObjectTypeRegistry::NoteInstanceName(*this);
    archive.SetReplicationLevel(2);
    ++gReplicatedObjects;
}

void Object::SerializeState(Archive&, bool) {}
void Object::OnResourceChanged(ObjectType*) {}
void Object::OnResourcesChanged(const void*) {}
void Object::OnPropertiesLoaded() {}
void Object::OnPropertiesChanged(int32) {}

int32 Object::GetReplicationRole() const { return mType ? int32(mType->mReplication) : 0; }

const char* Object::GetReplicationRoleSource() const { return "By Type"; }

float Object::ScaleFloat(float value, int32) const { return value; }

float Object::ScaleReplicationPriority(float elapsed, const Object*) const { return ScaleFloat(elapsed, 0); }

void Object::RequestResources(int32) {}

bool Object::IsAliased() const { return false; }

ObjectType* Object::GetAliasType(bool& none) const {
    none = true;
    return nullptr;
}

void Object::SerializeBakedProperties(Archive&, bool) {}
void Object::GatherExtraDependencies(Array<ObjectType*>&) const {}
void Object::OnAddedToLevel(const String&) {}

// ---- names -------------------------------------------------------------------------------

void Object::SetScope(Symbol scope) {
    if (scope == mScope) return;
    mScope = scope;
    mScopeTracker.MarkChanged();
    ObjectTypeRegistry::NoteInstanceName(*this);
}

void Object::SetInstanceId(int32 instance) {
    if (instance == mInstance) return;
    mInstance = instance;
    mInstanceTracker.MarkChanged();
    ObjectTypeRegistry::NoteInstanceName(*this);
}

ScopedName Object::GetScopedName() const { return ScopedName(mScope, mType ? mType->mName : Symbol(), mInstance); }

String Object::GetFullName() const { return GetScopedName().ToString(); }

bool Object::IsA(const Object* object, const ObjectType* type) {
    return object && object->mType && object->mType->IsA(type);
}

uint64 Object::GetSerializedCount() { return gSerializedObjects; }
uint64 Object::GetReplicatedCount() { return gReplicatedObjects; }

// ---- whole-object operations ----------------------------------------------------------------

void SerializeObject(Object* object, Archive& archive, bool lock) {
    if (!object) return;
    ObjectType* type = object->GetApplyingType() ? object->GetApplyingType() : object->GetType();
    const bool entered = lock && type;
    if (entered) RegistryLock::Get().Enter(type, type->GetScope());

    const bool counting = archive.IsCountingReferences();
    if (counting) object->mNamedRefCount = 0;
    Symbol scope = object->GetScope();
    archive.mScope = scope.IsEmpty() ? GetRootScope() : scope;

    ObjectType* own = object->GetType();
    const char* className = own ? own->GetClass()->mName.c_str() : "Object";
    archive.BeginGroup(className, 2);
    object->SerializeProperties(archive);
    archive.EndGroup();

    if (counting || archive.mNamedRefCount > 0) object->mNamedRefCount = archive.mNamedRefCount;
    if (entered) RegistryLock::Get().Leave();
}

void ReplicateObject(Archive& archive, Object* object) {
    if (!object) return;
    ObjectType* type = object->GetType();
    RegistryLock::Get().Enter(type, type ? type->GetScope() : Symbol());
    object->Replicate(archive);
    RegistryLock::Get().Leave();
}

NamedHandle MakeNamedHandle(const SmartPtr<Object>& handle) {
    Object* object = handle.Get();
    if (!object) return NamedHandle();
    return NamedHandle(WeakPtr<Object>(handle), object->GetScopedName());
}

// ---- TempFile ----------------------------------------------------------------------------------

TempFile::TempFile(const String& path) {
    if (gPurgeQuery && gPurgeQuery()) mPath = path;
}

TempFile::~TempFile() {
    if (mPath.IsEmpty()) return;
    if (Exists(mPath) && !IsReadOnly(mPath)) DeleteFileForced(mPath);
}

void TempFile::SetPurgeQuery(PurgeQuery query) { gPurgeQuery = query; }
