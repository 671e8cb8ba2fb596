#include "types/ObjectType.h"

#include <cstring>

#include "Base/Memory.h"
#include "types/Archive.h"
#include "types/Object.h"
#include "types/Package.h"
#include "types/PropertyDecl.h"

namespace {

ObjectType* gDeclaredTypes = nullptr;

const PropertyDataArray& EmptyData() {
    static const PropertyDataArray sEmpty;
    return sEmpty;
}

const char* NameAfterLastColon(const char* className) {
    if (!className) return "";
    const char* colon = std::strrchr(className, ':');
    return colon ? colon + 1 : className;
}

bool IsUpper(char c) { return c >= 'A' && c <= 'Z'; }
char ToLower(char c) { return IsUpper(c) ? char(c - 'A' + 'a') : c; }

}  // namespace

// ---- construction ------------------------------------------------------------

ObjectType::ObjectType(const char* scopePath, const char* className, ObjectType* parent)
    : mName(NameAfterLastColon(className)),
      mPackage(nullptr),
      mParent(parent),
      mIndex(-1),
      mInstanceCount(0),
      mState(kStateStorage | kStateClass | kStateAbstract),
      mOptions(kOptionUnused),
      mReplication(0),
      mTypeFlags(0),
      mClearedFlags(0),
      mDeclaredScope(scopePath ? scopePath : ""),
      mEditorInfo(nullptr),
      mClassMark(false),
      mNextDeclared(gDeclaredTypes) {
    gDeclaredTypes = this;
}

ObjectType::ObjectType(Symbol name, ObjectType* parent)
    : mName(name),
      mPackage(nullptr),
      mParent(parent),
      mIndex(-1),
      mInstanceCount(0),
      mState(kStateStorage),
      mOptions(kOptionUnused),
      mReplication(0),
      mTypeFlags(0),
      mClearedFlags(0),
      mDeclaredScope(""),
      mEditorInfo(nullptr),
      mClassMark(false),
      mNextDeclared(nullptr) {}

ObjectType::ObjectType(PlainTag, Symbol name, ObjectType* parent) : ObjectType(name, parent) { mState = 0; }

ObjectType::~ObjectType() {
    if (IsClass()) {
        // Take a class descriptor off the list of declared types.
        for (ObjectType** link = &gDeclaredTypes; *link; link = &(*link)->mNextDeclared) {
            if (*link == this) {
                *link = mNextDeclared;
                break;
            }
        }
    }
    mParent = nullptr;
    mPackage = nullptr;
}

ObjectType* ObjectType::GetDeclaredTypes() { return gDeclaredTypes; }

// ---- virtual operations --------------------------------------------------------

// An abstract class makes nothing: handing over to its parent would give an
// object of the parent's class that claims to be of this one, and casts to
// this class would then read past the object.
void ObjectType::CreateAs(SmartPtr<Object>& out, MemHeap* heap, ObjectType* requested, uint32 depth) {
    if (!mParent || depth >= kMaxTypeDepth || (IsClass() && IsAbstract())) {
        out.Reset();
        return;
    }
    mParent->CreateAs(out, heap, requested, depth + 1);
}

bool ObjectType::ConstructAs(SmartPtr<Object>& held, ObjectType* requested, uint32 depth) {
    if (!mParent || depth >= kMaxTypeDepth || (IsClass() && IsAbstract())) return false;
    return mParent->ConstructAs(held, requested, depth + 1);
}

String ObjectType::GetPropertyText() const { return HasStorage() ? mPropertyText : String(); }

void ObjectType::SetPropertyText(const String& text) {
    mBuildText.Clear();
    if (HasStorage()) mPropertyText = text;
}

const PropertyDataArray& ObjectType::GetPropertyData() const {
    const ObjectType* t = this;
    for (uint32 depth = 0; t && depth < kMaxTypeDepth; ++depth, t = t->mParent) {
        if (!t->HasStorage()) continue;
        if (!t->mPropertyData.IsEmpty()) return t->mPropertyData;
        if (t->IsClass()) return t->GetClassPropertyData();
    }
    return EmptyData();
}

const PropertyDataArray& ObjectType::GetClassPropertyData() const {
    // Abstract classes answer their parent's; other types their nearest
    // class's (a concrete class overrides this).
    const ObjectType* start = IsClass() ? mParent : GetClass();
    if (!start || start == this) return EmptyData();
    return start->GetClassPropertyData();
}

void ObjectType::SetClassPropertyData(const PropertyDataArray&) {}

void ObjectType::SetEditorInfo(void* info) {
    if (IsClass()) mEditorInfo = info;
}

void* ObjectType::GetEditorInfo() const {
    if (IsClass()) {
        const ObjectType* t = this;
        for (uint32 depth = 0; t && depth < kMaxTypeDepth; ++depth, t = t->mParent)
            if (t->IsClass() && t->mEditorInfo) return t->mEditorInfo;
        return nullptr;
    }
    if (mState & (kStateAbstract | kStateFailed)) return nullptr;
    ObjectType* cls = GetClass();
    return cls && cls != this ? cls->GetEditorInfo() : nullptr;
}

uint32 ObjectType::GetInstanceSize() const { return 0; }

bool ObjectType::GetClassMark() const {
    if (IsClass()) return mClassMark;
    if (IsFailed()) return false;
    ObjectType* cls = GetClass();
    return cls && cls != this ? cls->GetClassMark() : false;
}

void ObjectType::SetClassMark() {
    if (IsClass()) mClassMark = true;
}

// ---- queries -------------------------------------------------------------------

ObjectType* ObjectType::GetClass() const {
    ObjectType* self = const_cast<ObjectType*>(this);
    if (mState & (kStateClass | kStateAbstract | kStateFailed)) return self;
    ObjectType* t = mParent;
    for (uint32 depth = 0; t && depth < kMaxTypeDepth; ++depth, t = t->mParent)
        if (t->IsClass()) return t;
    return self;
}

const char* ObjectType::GetClassName() const { return GetClass()->mName.c_str(); }

void ObjectType::GetClassName(Symbol& out) const { out = GetClass()->mName; }

void ObjectType::GetScope(Symbol& out) const { out = mPackage ? mPackage->mScope : Symbol(); }

Symbol ObjectType::GetScope() const { return mPackage ? mPackage->mScope : Symbol(); }

void ObjectType::GetScopedName(ScopedPath& out) const { out = ScopedPath(GetScope(), mName); }

ScopedPath ObjectType::GetScopedName() const { return ScopedPath(GetScope(), mName); }

const char* ObjectType::GetScopePath() const {
    if (mPackage) return mPackage->mScope.c_str();
    return mDeclaredScope ? mDeclaredScope : "";
}

uint32 ObjectType::FormatPath(char* buffer, uint32 size) const {
    const char* scopeText = GetScopePath();
    const char* nameText = mName.c_str();
    size_t scope = std::strlen(scopeText);
    size_t name = std::strlen(nameText);
    if (buffer && size > 0) {
        size_t room = size - 1;
        size_t a = scope < room ? scope : room;
        std::memcpy(buffer, scopeText, a);
        size_t b = name < room - a ? name : room - a;
        std::memcpy(buffer + a, nameText, b);
        buffer[a + b] = 0;
    }
    return uint32(scope + name);
}

String ObjectType::GetPath() const {
    String out(GetScopePath());
    out.AppendCStr(mName.c_str());
    return out;
}

bool ObjectType::IsA(const ObjectType* type) const {
    if (!type) return false;
    const ObjectType* t = this;
    for (uint32 depth = 0; t && depth < kMaxTypeDepth; ++depth, t = t->mParent)
        if (t == type) return true;
    return false;
}

uint32 ObjectType::GetAncestorDistance(const ObjectType* type) const {
    if (!type) return 0;
    const ObjectType* t = this;
    for (uint32 depth = 0; t && depth < kMaxTypeDepth; ++depth, t = t->mParent)
        if (t == type) return depth + 1;
    return 0;
}

void ObjectType::GetDisplayName(String& out) const {
    out.Clear();
    const char* name = mName.c_str();
    if (!IsClass()) {
        out.AppendCStr(name);
        return;
    }
    for (const char* p = name; *p; ++p) {
        if (IsUpper(*p) && p != name) out.AppendChar(' ');
        out.AppendChar(ToLower(*p));
    }
}

String ObjectType::GetDisplayName() const {
    String out;
    GetDisplayName(out);
    return out;
}

// ---- "Type Flags" ----------------------------------------------------------------

namespace {

struct FlagProperty {
    uint16 bit;
    PropertyDecl decl;
};

constexpr FlagProperty kFlagProperties[] = {
    {ObjectType::kFlagEditor, PropertyDecl::Member("mShowInEditor", "Show this type in the editor")},
    {ObjectType::kFlagPlaceable, PropertyDecl::Member("mPlaceable", "Allow this type to be placed in levels")},
    {ObjectType::kFlagVolatile, PropertyDecl::Member("mVolatile", "Recompile types dependent on this one if it changes")},
    {ObjectType::kFlagSaveInSaveGame, PropertyDecl::Member("mSaveInSaveGame", "Save objects of this type in save games")},
    {ObjectType::kFlagLazyLoader,
     PropertyDecl::Member("mLazyLoader", "Is responsible for lazy loading of resources within itself")},
    {ObjectType::kFlagEphemeral, PropertyDecl::Member("mEphemeral", "Destroy these objects before reloading from save")},
    {ObjectType::kFlagFlyweight, PropertyDecl::Member("mFlyweight", "Unbuild these types even if instances exist")},
    {ObjectType::kFlagCensored,
     PropertyDecl::Member("mCensored", "Instances of these types are not created when in censored regions (used to "
                                       "reduce gore typically)")},
    {ObjectType::kFlagLocalizeOverride,
     PropertyDecl::Member("mLocalizeOverride", "Set so when a localized build changes/overrides its language to "
                                               "english it will load the english version")},
};

}  // namespace

void ObjectType::SerializeTypeFlags(Archive& archive) {
    archive.BeginGroup("Type Flags", 1);
    archive.PushLevel(IsClass() ? 3 : 1);

    uint16 editable = 0;
    for (const FlagProperty& f : kFlagProperties) editable |= f.bit;

    uint16 flags = mTypeFlags;
    for (const FlagProperty& f : kFlagProperties) {
        PropertyDecl decl = f.decl;
        bool value = (mTypeFlags & f.bit) != 0;
        archive.SetPropertyName(&decl);
        archive.SerializeBool(value);
        if (value)
            flags |= f.bit;
        else
            flags &= uint16(~f.bit);
    }
    PropertyDecl helpDecl = kHelpPageDecl;
    Symbol help = mHelpPage;
    archive.SetPropertyName(&helpDecl);
    archive.SerializeSymbol(help);

    if (archive.IsLoading()) {
        // Only the nine editable bits come from the archive; "+fragile", the
        // derived-types mark and the others keep their values.
        flags = uint16((mTypeFlags & ~editable) | (flags & editable));
        if (flags != mTypeFlags) mTypeFlags = flags;
        if (help != mHelpPage) mHelpPage = help;
    }

    archive.PopLevel();
    archive.EndGroup();
}

// ---- creation helpers ------------------------------------------------------------

void ObjectType::BeginConstruction(ObjectType* type) { Object::SetConstructionType(type); }

void ObjectType::FinishCreate(SmartPtr<Object>& out, Object* object) {
    if (object) out = SmartPtr<Object>(object);
    if (Object* held = out.Get()) held->SetSelfHandle(out);
}

void* ObjectType::AllocateInstance(MemHeap* heap, size_t size) {
    // Objects are released with MemFree and no heap named, which counts the
    // block on "Internal": a heap counted on its own would never see the
    // block leave, so such heaps give way to "Base".
    if (!heap || heap->mFlagA != 0 || heap->mFlagB != 0) heap = &gHeapBase;
    return MemAllocAligned(heap, 16, size, false);
}

void ObjectType::FreeInstance(void* memory) { MemFree(nullptr, memory); }

// ---- TypeAncestorIterator ------------------------------------------------------------

bool TypeAncestorIterator::Next(ObjectType* start) {
    ObjectType* t = start;
    if (!t) {
        t = mType ? mType->mParent : nullptr;
        for (uint32 depth = 0; t && (t->mOptions & ObjectType::kOptionDetached) && depth < ObjectType::kMaxTypeDepth;
             ++depth)
            t = t->mParent;
    }
    mType = t;
    mName = t ? t->mName : Symbol();
    mPackage = t ? t->mPackage : nullptr;
    return t != nullptr;
}
