#include "resources/DownloadableContent.h"

#include <cstring>

#include "Base/Log.h"
#include "Base/Platform/FileSystem.h"
#include "resources/ResourceMgr.h"
#include "resources/TypeDatabase.h"
#include "resources/cache/CacheMgr.h"
#include "types/ObjectType.h"
#include "types/ObjectTypeRegistry.h"

NS_IMPLEMENT_ABSTRACT_CLASS(DownloadableContentMgr, Object, "/NE/Types/Engine/")
NS_IMPLEMENT_CLASS(DownloadableContentMgrWindows, DownloadableContentMgr, "/NE/Types/Engine/")
NS_IMPLEMENT_CLASS(DownloadableContentMgrSteam, DownloadableContentMgr, "/NE/Types/Engine/")

namespace {

SmartPtr<Object>& GlobalManager() {
    static SmartPtr<Object> sManager;
    return sManager;
}

// The factory's choice of variant: the online services' one.
constexpr bool kUseOnlineVariant = true;

bool HasDotDotComponent(const String& text) {
    const char* s = text.CStr();
    const uint32 n = text.Length();
    for (uint32 i = 0; i + 1 < n; ++i) {
        if (s[i] != '.' || s[i + 1] != '.') continue;
        const bool startsComponent = i == 0 || s[i - 1] == '/' || s[i - 1] == '\\';
        const bool endsComponent = i + 2 == n || s[i + 2] == '/' || s[i + 2] == '\\';
        if (startsComponent && endsComponent) return true;
    }
    return false;
}

// A content name is one plain component: it becomes part of cache entry names
// and of the folder a debug command mounts.
bool IsSafeContentName(const String& name) {
    if (name.IsEmpty() || name.EqualsCStr(".") || name.EqualsCStr("..")) return false;
    for (uint32 i = 0; i < name.Length(); ++i) {
        const char c = name[i];
        if (c == '/' || c == '\\' || c == ':' || uint8(c) < 0x20) return false;
    }
    return true;
}

bool IsSafeContentFolder(const String& path) {
    const uint32 rootLength = uint32(std::strlen(kDlcRoot));
    if (path.Length() <= rootLength || std::strncmp(path.CStr(), kDlcRoot, rootLength) != 0) return false;
    if (HasDotDotComponent(path)) return false;
    for (uint32 i = 0; i < path.Length(); ++i)
        if (path[i] == '\\' || path[i] == ':' || uint8(path[i]) < 0x20) return false;
    return true;
}

TypeDatabase* RegistryTypeDatabase() {
    auto* hooks = dynamic_cast<TypeDatabaseHooks*>(&ObjectTypeRegistry::Get().GetHooks());
    return hooks ? &hooks->mDatabase : nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------

DownloadableContentMgr::DownloadableContentMgr() = default;
DownloadableContentMgr::~DownloadableContentMgr() = default;

void DownloadableContentMgr::SetContentHandler(const WeakPtr<Object>& handler) { mContentHandler = handler; }
void DownloadableContentMgr::SetUserIndex(int32) {}
void DownloadableContentMgr::AddContent(const DownloadableContent& content) { mContent.PushBack(content); }
void DownloadableContentMgr::AddFailedPackage(const String& name) { mFailedPackages.PushBack(name); }

bool DownloadableContentMgr::IsDlcInstalled(int32 id) const {
    for (const DownloadableContent& content : mContent)
        if (content.mId == id) return true;
    return false;
}

bool DownloadableContentMgr::IsReady() const { return true; }
void DownloadableContentMgr::ResetState() {}
void DownloadableContentMgr::QueryContent(DlcResultCallback& callback) { FireDlcCallback(callback, 0); }

// ---------------------------------------------------------------------------

DownloadableContentMgr* GetDownloadableContentMgr() {
    return static_cast<DownloadableContentMgr*>(GlobalManager().Get());
}

void SetDownloadableContentMgr(const SmartPtr<Object>& manager) {
    if (manager.IsValid() && !ObjectCast<DownloadableContentMgr>(manager.Get())) {
        gLogResources.Print(kLogError, "%s is not a downloadable-content manager; none installed",
                            manager->GetType() ? manager->GetType()->GetPath().CStr() : "object");
        GlobalManager() = SmartPtr<Object>();
        return;
    }
    GlobalManager() = manager;
}

void DestroyDownloadableContentMgr() { GlobalManager() = SmartPtr<Object>(); }

void CreateDownloadableContentMgr(const WeakPtr<Object>& contentHandler) {
    const char* path = kUseOnlineVariant ? "/NE/Types/Engine/DownloadableContentMgrSteam"
                                         : "/NE/Types/Engine/DownloadableContentMgrWindows";
    ObjectType* wanted = kUseOnlineVariant ? DownloadableContentMgrSteam::GetTypeDesc()
                                           : DownloadableContentMgrWindows::GetTypeDesc();
    SmartPtr<Object> made;
    if (ObjectType* type = ObjectTypeRegistry::Get().FindType(String(path))) type->Create(made, &gHeapBase);
    if (!made.IsValid() || !made->GetType() || !made->GetType()->IsA(wanted)) {
        gLogResources.Print(kLogError, "The downloadable-content manager %s could not be made", path);
        made = SmartPtr<Object>();
    }
    if (auto* manager = static_cast<DownloadableContentMgr*>(made.Get())) manager->SetContentHandler(contentHandler);
    SetDownloadableContentMgr(made);
}

bool MountDownloadableContent(DownloadableContent& content) {
    if (content.mMounted) {
        gLogResources.Print(kLogWarning, "Downloadable content %s is mounted already", content.mName.CStr());
        return false;
    }
    if (!IsSafeContentName(content.mName) || !IsSafeContentFolder(content.mPath)) {
        gLogResources.Print(kLogError, "Downloadable content \"%s\" in \"%s\" refused: unsafe name or folder",
                            content.mName.CStr(), content.mPath.CStr());
        return false;
    }
    // Cache locations are folders of the file system.
    if (CacheMgr* cache = CacheMgr::GetIfCreated()) cache->AddCacheLocation(MakeSystemPath(content.mPath));
    if (TypeDatabase* database = RegistryTypeDatabase()) {
        Array<Package*> packages;
        Array<ObjectType*> types;
        if (!database->MountTypeDelta(content.mName, packages, types))
            gLogResources.Print(kLogError, "The type database of downloadable content %s is damaged",
                                content.mName.CStr());
        for (Package* package : packages) content.mMountedPackages.PushBack(package);
        for (ObjectType* type : types) content.mMountedTypes.PushBack(type);
    }
    ContentLocalizationSeam::Get().AddContentTables(content.mName);
    content.mMounted = true;
    gLogResources.Print(kLogInfo, "Mounted downloadable content %s from %s: %u packages, %u types",
                        content.mName.CStr(), content.mPath.CStr(), uint32(content.mMountedPackages.Size()),
                        uint32(content.mMountedTypes.Size()));
    for (ObjectType* type : content.mMountedTypes)
        gLogResources.Print(kLogInfo, "Downloadable content %s: type %s %s", content.mName.CStr(),
                            type->GetPath().CStr(), type->IsResolved() ? "resolved" : "not resolved");
    return true;
}

void GetFailedDlcList(String& out) {
    out.Clear();
    ContentLocalization& localization = ContentLocalizationSeam::Get();
    if (!localization.IsReferenceLanguage()) return;
    String sep;
    localization.Translate(String("Menu/Shared_CRLN"), sep);
    out = sep;
    if (DownloadableContentMgr* manager = GetDownloadableContentMgr()) {
        for (const String& name : manager->GetFailedPackages()) {
            out += name;
            out += sep;
        }
    }
}

void FireDlcCallback(DlcResultCallback& holder, int32 result) {
    DlcResultCallback callable(holder);
    holder.Reset();
    if (callable.IsValid()) callable.Invoke(result);
}
