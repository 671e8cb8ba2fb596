#include "resources/ResourceRef.h"

#include <new>

#include "Base/String.h"
#include "resources/ResourceMgr.h"
#include "types/Archive.h"
#include "types/Object.h"
#include "types/ObjectType.h"
#include "types/PropertyDecl.h"

namespace {

bool gResourceShutdownMarked = false;

}  // namespace

void MarkResourceShutdown() { gResourceShutdownMarked = true; }
bool IsResourceShutdownMarked() { return gResourceShutdownMarked; }
void ClearResourceShutdownMarkForTesting() { gResourceShutdownMarked = false; }

bool IsPcPlatform(int32 platform) { return platform == 0 || platform == 5 || platform == 6 || platform == 7; }

// ---- RenamedRes ----------------------------------------------------------------------------

RenamedRes::RenamedRes() noexcept : mNode(&gSmartPtrNullNode), mType(nullptr) { mNode->AddWeak(); }

RenamedRes::RenamedRes(const RenamedRes& other) : mNode(other.mNode), mType(other.mType) {
    mNode->AddWeak();
    if (IsLive()) gResourceMgr->AddRef(mType);
}

RenamedRes& RenamedRes::operator=(const RenamedRes& other) {
    // Equality is by named type only: nothing to do for the same type (also
    // when the two hold different nodes).
    if (other.mType == mType) return *this;
    SmartPtrNode* node = other.mNode;
    ObjectType* type = other.mType;
    // The new count before the old one is given back: the release may
    // destroy the object that holds the source.
    if (node->mObject) gResourceMgr->AddRef(type);
    if (IsLive()) gResourceMgr->Release(mType);
    node->AddWeak();
    SmartPtrNode* old = mNode;
    mNode = node;
    mType = type;
    old->ReleaseWeak();
    return *this;
}

RenamedRes::~RenamedRes() {
    if (IsLive()) gResourceMgr->Release(mType);
    mNode->ReleaseWeak();
}

void RenamedRes::Reset() {
    if (IsLive()) gResourceMgr->Release(mType);
    mType = nullptr;
    gSmartPtrNullNode.AddWeak();
    SmartPtrNode* old = mNode;
    mNode = &gSmartPtrNullNode;
    old->ReleaseWeak();
}

bool RenamedRes::IsValid() const { return mType != nullptr && IsLive(); }

void RenamedRes::Bind(SmartPtrNode* node, ObjectType* type) {
    if (!node) node = &gSmartPtrNullNode;
    if (node == mNode && type == mType) return;
    if (node->mObject) gResourceMgr->AddRef(type);
    if (IsLive()) gResourceMgr->Release(mType);
    node->AddWeak();
    SmartPtrNode* old = mNode;
    mNode = node;
    mType = type;
    old->ReleaseWeak();
}

void RenamedRes::SetUnresolved(ObjectType* type) {
    Reset();
    mType = type;
}

bool RenamedRes::IsObjectA(const Object* object, const ObjectType* type) { return Object::IsA(object, type); }

// ---- TypeRes ---------------------------------------------------------------------------------

TypeRes::TypeRes(ObjectType* type) { AssignType(Object::GetTypeDesc(), type); }

bool TypeRes::AssignType(const ObjectType* base, ObjectType* type) {
    if (!type || (base && !type->IsA(base))) {
        Reset();
        return false;
    }
    gResourceMgr->ResolveByType(*this, type, base);
    return IsValid();
}

// ---- WeakRes ---------------------------------------------------------------------------------

WeakRes::WeakRes(const String& path, const ObjectType* requiredClass)
    : mType(gResourceMgr->FindTypeByPath(path, requiredClass)) {}

// ---- ResourceRef -----------------------------------------------------------------------------

void ResourceRef::Release() {
    mLink.Reset();
    mResource.Reset();
    mObject.Reset();
}

void DestroyResourceRefRange(ResourceRefElement* first, ResourceRefElement* last) {
    for (; first != last; ++first) first->~ResourceRefElement();
}

// ---- archive operator ------------------------------------------------------------------------

Archive& SerializeResourceRef(Archive& archive, RenamedRes& reference, const ObjectType* requiredClass) {
    PropertyInfo info(PropertyInfo::kTypePtr, requiredClass);
    archive.SetPropertyInfo(&info);
    ResourceMgr::SerializeReference(archive, reference, requiredClass);
    return archive;
}
