// The server frame's smaller services: the per-frame session update, package
// refresh, the loading queries and the language-pack functions.
#include <cstring>

#include "App/Frame/ServerFramework.h"
#include "App/System/CmdLine.h"
#include "Base/Platform/FileSystem.h"
#include "Base/Watchdog.h"
#include "Base/Log.h"
#include "Base/Memory.h"
#include "Base/SmartPtr.h"
#include "Base/Stats.h"
#include "Base/String.h"
#include "Base/Symbol.h"
#include "net/OnlineServices.h"
#include "resources/ResourceMgr.h"
#include "resources/cache/CacheLocations.h"
#include "session/Session.h"
#include "tools/SelectionViewMgr.h"
#include "types/ObjectTypeRegistry.h"
#include "ui/Localization.h"
#include "world/Context.h"

namespace {

// A language code as it may appear in a cache file name: 1 to 16 letters,
// digits, '_' or '-'.
bool IsLanguageCodeText(const String& language) {
    const uint32 length = language.Length();
    if (length == 0 || length > 16) return false;
    for (uint32 i = 0; i < length; ++i) {
        const char ch = language[i];
        const bool ok = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
                        ch == '_' || ch == '-';
        if (!ok) return false;
    }
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// The session update

void ServerFramework::UpdateServices() {
    if (mServer) {
        if (Context* world = mServer->GetWorld()) world->BeginFrame();
    }
    GetMatchingService().Update(mClock.GetRealDelta());
    mContent.Update(mClock.GetRealDelta());
    if (mServer) mServer->Update(mClock.GetFrameDelta());
    if (mServer) {
        if (Context* world = mServer->GetWorld()) world->BeginFrame();
    }
}

bool ServerFramework::AreWorldsReady() {
    if (!mServer) return true;
    if (mServer->HasPendingWork()) return false;
    Context* world = mServer->GetWorld();
    return !(world && world->IsLoading());
}

void ServerFramework::AdvanceLoading(int64 deadlineTicks, bool lowPriority) {
    if (!mServer) return;
    if (Context* world = mServer->GetWorld()) world->AdvanceLoading(deadlineTicks, lowPriority);
}

// ---------------------------------------------------------------------------
// Package refresh

bool ServerFramework::RefreshPackages() {
    BeginLongOperation();
    ObjectTypeRegistry& registry = ObjectTypeRegistry::Get();
    if (registry.IsInitialised()) registry.ReloadAndRefresh(mPendingFileChanges);
    Localization::Get().ReloadTexts();
    ResourceMgr& resources = ResourceMgr::Get();
    if (resources.IsInitialised()) resources.ReloadFiles(mPendingFileChanges);
    GetSelectionViewMgr().RefreshHeldObject();
    EndLongOperation();
    return true;
}

String ServerFramework::GetFrameRootDir() const { return GetRootDir(); }

// ---------------------------------------------------------------------------
// Language packs

bool ServerFramework::IsLocalisedLanguage(const String& language) {
    return !(language == "en") && !(language == "jp");
}

bool ServerFramework::LanguageCacheExists(const String& rootDir, const String& language) {
    if (language == "en") return true;
    if (!IsLanguageCodeText(language)) return false;
    String path(rootDir);
    if (path.IsEmpty() || path[path.Length() - 1] != '/') path.AppendChar('/');
    path.AppendCStr("Cache.");
    path.AppendCStr(GetCachePlatformName(0));
    path.AppendCStr("/H.Misc_");
    path.Append(language);
    path.AppendCStr(".cache");
    return Exists(path);
}

int32 ServerFramework::DetectLanguagePack(const String& rootDir) {
    auto has = [&rootDir](const char* code) { return LanguageCacheExists(rootDir, String(code)); };
    const bool fr = has("fr"), es = has("es"), de = has("de"), it = has("it");
    if (has("ru") || (fr && es && de && it)) return 0;
    if (fr && es && de) return 2;
    if (fr && es) return 1;
    if (it) return 3;
    if (has("jp")) return 4;
    if (de) return 6;
    return 5;
}

const char* const* ServerFramework::SplitEnumNames() {
    static char sText[] = "TSS_NORMAL, TSS_PREFETCHING, TSS_REDUCING, TSS_REDUCED, TSS_DISABLED";
    static const char* sNames[5] = {};
    static bool sSplit = false;
    if (!sSplit) {
        char* p = sText;
        for (int32 i = 0; i < 5 && *p; ++i) {
            while (*p == ',' || *p == ' ') ++p;
            sNames[i] = p;
            while (*p && *p != ',' && *p != ' ') ++p;
            while (*p == ',' || *p == ' ') *p++ = 0;
        }
        sSplit = true;
    }
    return sNames;
}
