#include "resources/CacheCfg.h"

#include <string>

#include "Base/Log.h"
#include "Base/String.h"
#include "resources/cache/CacheMgr.h"
#include "types/Archive.h"
#include "types/ObjectType.h"
#include "types/ObjectTypeRegistry.h"
#include "types/Package.h"
#include "types/PropertyDecl.h"
#include "types/Serializers.h"

NS_IMPLEMENT_CLASS(CacheCfg, Object, "/NE/Types/Base/")

namespace {

LogChannel gLogCacheCfg("CacheCfg");

// The shared-asset switches; the resource manager and the cache read them.
bool sUseSharedAssets = true;
bool sHostSharedAssets = false;
bool sHighBandwidthShare = true;

// Property names of the platform and compress flags. The platform names are
// the cache manager's; "Windows" has no platform entry (it is always built).
struct FlagNames {
    std::string compress[CacheCfg::kPlatformCount];
    PropertyDecl platformDecls[CacheCfg::kPlatformCount];
    PropertyDecl compressDecls[CacheCfg::kPlatformCount];

    FlagNames() {
        for (int32 i = 0; i < CacheCfg::kPlatformCount; ++i) {
            const String& name = GetPlatformName(i);
            compress[i] = std::string("Compress") + name.CStr();
            platformDecls[i] = PropertyDecl{PropertyDecl::kPlainName, name.CStr(), ""};
            compressDecls[i] = PropertyDecl{PropertyDecl::kPlainName, compress[i].c_str(), ""};
        }
    }
};

// Built on first use and kept for the rest of the run (the platform names
// are long-lived Strings of the cache manager).
FlagNames& GetFlagNames() {
    static FlagNames* names = new FlagNames();
    return *names;
}

// A fresh object of the configured type, carrying the stored values.
SmartPtr<Object> CreateConfigured() {
    SmartPtr<Object> out;
    if (ObjectType* type = GetCacheCfgType()) Registry::Create(out, type);
    if (!out.IsValid() || !ObjectCast<CacheCfg>(out.Get())) {
        gLogCacheCfg.Print(kLogError, "No cache configuration object can be made from %s", kCacheCfgPath);
        out.Reset();
    }
    return out;
}

// Writes the object's whole text into the configured type; the registry
// stores what differs from the class defaults and marks the package dirty.
bool Store(const SmartPtr<Object>& object) {
    ObjectType* type = object->GetType();
    ObjectTypeRegistry& registry = ObjectTypeRegistry::Get();
    String text;
    registry.GetObjectText(object, text, ObjectTypeRegistry::kTextForConfig);
    registry.SetTypeText(type, text, true);
    if (type->IsFailed()) {
        gLogCacheCfg.Print(kLogError, "The cache configuration %s could not be stored", kCacheCfgPath);
        return false;
    }
    if (type->mPackage) type->mPackage->SetDirty(true);
    return true;
}

void Configure(const CacheCfg& cfg) {
    uint8 active[CacheCfg::kPlatformCount];
    uint8 compress[CacheCfg::kPlatformCount];
    for (int32 i = 0; i < CacheCfg::kPlatformCount; ++i) {
        active[i] = cfg.mPlatforms[i] ? 1 : 0;
        compress[i] = cfg.mCompress[i] ? 1 : 0;
    }
    // The console caches are never built from here, whatever is stored.
    active[kPlatformXbox360] = 0;
    active[kPlatformPS3] = 0;
    CacheMgr::Configure(active, compress, cfg.mWriteBufferLimit, cfg.mSpeedLimit, cfg.mLanguageCodes.Data(),
                        cfg.mLanguageCodes.Size());
    sUseSharedAssets = cfg.mUseSharedAssets;
    sHostSharedAssets = cfg.mHostSharedAssets;
    sHighBandwidthShare = cfg.mHighBandwidthShare;
}

}  // namespace

CacheCfg::CacheCfg() {
    for (int32 i = 0; i < kPlatformCount; ++i) {
        mPlatforms[i] = i == kPlatformWindows || i == kPlatformDx9;
        mCompress[i] = true;
    }
}

CacheCfg::~CacheCfg() = default;

void CacheCfg::SerializeProperties(Archive& archive) {
    ObjectType* parent = GetTypeDesc()->GetParent();
    archive.BeginGroup(parent ? parent->GetName().c_str() : "Object", 2);
    Object::SerializeProperties(archive);
    archive.EndGroup();

    FlagNames& names = GetFlagNames();
    for (int32 i = 1; i < kPlatformCount; ++i) {
        archive.SetPropertyName(&names.platformDecls[i]);
        archive.SerializeBool(mPlatforms[i]);
    }
    for (int32 i = 0; i < kPlatformCount; ++i) {
        archive.SetPropertyName(&names.compressDecls[i]);
        archive.SerializeBool(mCompress[i]);
    }
    NS_PROPERTY(archive, mWriteBufferLimit, "Megabytes per platform cache",
                PropRange(float(kMinWriteBufferLimit), float(kMaxWriteBufferLimit)));
    NS_PROPERTY(archive, mSpeedLimit, "bandwidth emulator [MB/s: 0 disables]", PropRange(0.0f, float(kMaxSpeedLimit)));
    {
        static constinit PropertyDecl decl =
            PropertyDecl::Member("mLanguageCodes", "Languages that should be pre-processed");
        archive.SetPropertyName(&decl);
        SerializeSymbolArray(archive, mLanguageCodes, false);
    }
    NS_PROPERTY(archive, mUseSharedAssets, "Use assets shared from other users");
    NS_PROPERTY(archive, mHighBandwidthShare, "Network to cache share is high-bandwith");
    NS_PROPERTY(archive, mHostSharedAssets, "Share cached assets with other users");
}

ObjectType* GetCacheCfgType() {
    ObjectTypeRegistry& registry = ObjectTypeRegistry::Get();
    const String path(kCacheCfgPath);
    if (ObjectType* found = registry.FindType(path)) return found;
    ObjectType* type = registry.FindOrCreateType(path, CacheCfg::GetTypeDesc(), 0, 0, false);
    if (!type) {
        gLogCacheCfg.Print(kLogError, "The cache configuration %s cannot be created", kCacheCfgPath);
        return nullptr;
    }
    // A new configuration is saved with "/Configs/Editor.cfg".
    if (type->mPackage) type->mPackage->SetDirty(true);
    return type;
}

void ApplyCacheCfg() {
    SmartPtr<Object> object = CreateConfigured();
    if (object.IsValid()) {
        Configure(*ObjectCast<CacheCfg>(object.Get()));
        return;
    }
    // Without a configuration the cache still runs, with the defaults.
    gLogCacheCfg.Print(kLogError, "The cache runs with its default configuration");
    SmartPtr<Object> defaults;
    Registry::Create(defaults, CacheCfg::GetTypeDesc());
    if (CacheCfg* cfg = ObjectCast<CacheCfg>(defaults.Get())) {
        Configure(*cfg);
        return;
    }
    uint8 active[CacheCfg::kPlatformCount] = {};
    uint8 compress[CacheCfg::kPlatformCount] = {1, 1, 1, 1, 1, 1, 1, 1};
    active[kPlatformWindows] = 1;
    active[kPlatformDx9] = 1;
    CacheMgr::Configure(active, compress, 32, 0, nullptr, 0);
    sUseSharedAssets = true;
    sHostSharedAssets = false;
    sHighBandwidthShare = true;
}

bool SetCachePlatformEnabled(uint32 platform, bool enable) {
    if (platform >= uint32(CacheCfg::kPlatformCount)) {
        gLogCacheCfg.Print(kLogError, "There is no cache platform %u", platform);
        return false;
    }
    // The Windows cache is always built.
    if (!enable && platform == kPlatformWindows) return false;
    SmartPtr<Object> object = CreateConfigured();
    if (!object.IsValid()) return false;
    const bool console = platform >= kPlatformXbox360 && platform <= kPlatformAndroid;
    ObjectCast<CacheCfg>(object.Get())->mPlatforms[platform] = enable && !console;
    return Store(object);
}

void EnableHostSharedAssets() {
    SmartPtr<Object> object = CreateConfigured();
    if (!object.IsValid()) return;
    ObjectCast<CacheCfg>(object.Get())->mHostSharedAssets = true;
    Store(object);
}

void SetCacheLanguageCodes(const Symbol* codes, size_t count) {
    SmartPtr<Object> object = CreateConfigured();
    if (!object.IsValid()) return;
    HeapArray<Symbol, BaseHeap>& list = ObjectCast<CacheCfg>(object.Get())->mLanguageCodes;
    list.Clear();
    for (size_t i = 0; i < count; ++i) list.PushBack(codes[i]);
    Store(object);
}

void SetUseSharedAssets(bool use) { sUseSharedAssets = use; }
bool IsUsingSharedAssets() { return sUseSharedAssets; }
bool IsHostingSharedAssets() { return sHostSharedAssets; }
bool IsHighBandwidthShare() { return sHighBandwidthShare; }
