#pragma once
// The content cache's user options: for which target platforms caches are
// built and which of them are compressed, the write-buffer size per platform
// cache, a read-bandwidth limit for emulating slow media, the languages whose
// localised resources are pre-processed, and the sharing of cached assets
// between users.
//
// The options live in the named instance "/Configs/Editor.cfg/CacheCfg" of
// the class "/NE/Types/Base/CacheCfg" (created on first use in the package of
// "/Configs/Editor.cfg"); its property text holds what differs from the class
// defaults, for instance:
//
//     Dx11=1
//     CompressDx11=0
//     WriteBufferLimit=64
//     LanguageCodes={
//         en,
//         fr
//     }
//
// ApplyCacheCfg hands the options to the cache manager at start-up; the
// setters store one changed option back into the named instance (marking
// the package dirty so it is saved) and do not re-apply it.
//
// Main thread only.
#include "Base/Array.h"
#include "Base/Symbol.h"
#include "Base/Types.h"
#include "types/Object.h"
#include "types/TypeDecl.h"

class Archive;
class ObjectType;

class CacheCfg : public Object {
    NS_DECLARE_CLASS(CacheCfg, Object)
public:
    static constexpr int32 kPlatformCount = 8;
    static constexpr uint32 kMinWriteBufferLimit = 10;
    static constexpr uint32 kMaxWriteBufferLimit = 300;
    static constexpr uint32 kMaxSpeedLimit = 40;

    CacheCfg();
    ~CacheCfg() override;

    void SerializeProperties(Archive& archive) override;

    // Indexed by cache platform (0 "Windows" .. 7 "OGL"). Windows is never
    // stored: it is always built.
    bool mPlatforms[kPlatformCount];
    bool mCompress[kPlatformCount];
    uint32 mWriteBufferLimit = 32;  // megabytes per platform cache
    uint32 mSpeedLimit = 0;         // MB/s of the bandwidth emulator; 0 disables it
    HeapArray<Symbol, BaseHeap> mLanguageCodes;
    bool mUseSharedAssets = true;
    bool mHighBandwidthShare = true;
    bool mHostSharedAssets = false;
};

// The path of the configured instance.
constexpr const char* kCacheCfgPath = "/Configs/Editor.cfg/CacheCfg";

// The type "/Configs/Editor.cfg/CacheCfg"; created as a named instance of
// CacheCfg (its package marked dirty) when it does not exist. Null when the
// registry cannot make it.
ObjectType* GetCacheCfgType();

// Hands the configured options to the cache manager (the console platforms
// "Xbox360" and "PS3" always off) and sets the shared-asset switches.
// Called once during start-up, after the configuration files are loaded.
void ApplyCacheCfg();

// Switches one platform's cache on or off in the stored configuration. The
// "Windows" cache cannot be switched off, and "Xbox360", "PS3", "iOS" and
// "Android" cannot be switched on (asking stores them as off). False when
// nothing was stored (Windows off, a platform outside 0..7, no configuration).
bool SetCachePlatformEnabled(uint32 platform, bool enable);
// Stores "host shared assets" as on.
void EnableHostSharedAssets();
// Stores the language codes to pre-process.
void SetCacheLanguageCodes(const Symbol* codes, size_t count);
template <class A>
inline void SetCacheLanguageCodes(const A& codes) {
    SetCacheLanguageCodes(codes.Data(), codes.Size());
}

// The use-shared-assets switch, set directly (not stored).
void SetUseSharedAssets(bool use);
// The three switches as last set.
bool IsUsingSharedAssets();
bool IsHostingSharedAssets();
bool IsHighBandwidthShare();
