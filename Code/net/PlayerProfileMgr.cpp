#include "net/PlayerProfileMgr.h"

#include "Base/Log.h"
#include "Base/Platform/ChildProcess.h"
#include "net/PlayerProfile.h"
#include "net/PlayerProfilePreferences.h"
#include "net/PlayerProfileStorage.h"
#include "net/ProfileStorageImpl.h"
#include "net/VoiceMgr.h"
#include "net/steam/SteamMatchingService.h"
#include "net/steam/SteamService.h"
#include "net/steam/SteamworksApi.h"

namespace {

// A profile save's completion handed back through the manager's callback.
struct SaveCompletion {
    OnlineCallback callback;
    void* context;
    static void Done(void* self, bool ok) {
        SaveCompletion* completion = static_cast<SaveCompletion*>(self);
        if (completion->callback) completion->callback(completion->context, ok ? 1u : 0u);
    }
};

}  // namespace

// ---------------------------------------------------------------------------
// PlayerProfileMgrCommon

void PlayerProfileMgrCommon::SaveProfile(int32 index, OnlineCallback callback, void* context) {
    PlayerProfile* profile = GetPlayerProfile(index);
    if (!profile) {
        if (callback) callback(context, 1);
        return;
    }
    SaveCompletion completion{callback, context};
    profile->SaveProfile(ProfileCallback{&SaveCompletion::Done, &completion});
    if (GameSpecificProfileData* game = profile->GetGameSpecificData()) game->OnSaved();
}

void PlayerProfileMgrCommon::Update() {
    for (int32 i = 0; i < GetProfileCount(); ++i)
        if (PlayerProfile* profile = GetPlayerProfile(i)) profile->UpdateProfile();
}

const char* PlayerProfileMgrCommon::GetLastError() {
    const char* error = mPendingError;
    mLastError = error;
    mPendingError = nullptr;
    return error;
}

bool PlayerProfileMgrCommon::HasPendingWrites() const {
    for (int32 i = 0; i < GetProfileCount(); ++i)
        if (PlayerProfile* profile = GetPlayerProfile(i))
            if (profile->HasPendingWrites()) return true;
    return false;
}

bool PlayerProfileMgrCommon::WaitingForAsync() const {
    for (int32 i = 0; i < GetProfileCount(); ++i)
        if (PlayerProfile* profile = GetPlayerProfile(i))
            if (profile->IsStorageBusy()) return true;
    return false;
}

void PlayerProfileMgrCommon::SetStorageChangedCallback(NotifyCallback callback, void* context) {
    mStorageChanged = callback;
    mStorageChangedContext = context;
}

void PlayerProfileMgrCommon::SetSignedInCallback(NotifyCallback callback, void* context) {
    mSignedIn = callback;
    mSignedInContext = context;
}

void PlayerProfileMgrCommon::NotifyStorageChanged() {
    if (mStorageChanged) mStorageChanged(mStorageChangedContext);
}

void PlayerProfileMgrCommon::NotifySignedIn() {
    if (mSignedIn) mSignedIn(mSignedInContext);
}

// ---------------------------------------------------------------------------
// PlayerProfileMgrWindows

PlayerProfileMgrWindows::PlayerProfileMgrWindows(const String& profileFolder, const String& savesFolder)
    : mProfileFolder(profileFolder), mSavesFolder(savesFolder) {}

PlayerProfileMgrWindows::~PlayerProfileMgrWindows() { delete mProfile; }

void PlayerProfileMgrWindows::LogIn(int32 userIndex, bool flag, bool online, int32 controllerIndex,
                                    OnlineCallback callback, void* context) {
    if (!mProfile) SignIn(new PlayerProfileWindows(true, mProfileFolder), controllerIndex);
    if (online) mProfile->SetOnline(true);
    if (callback) callback(context, 1);
}

void PlayerProfileMgrWindows::SignIn(PlayerProfileWindows* profile, int32 controllerIndex) {
    delete mProfile;
    mProfile = profile;
    mProfile->SetControllerIndex(controllerIndex);
    String saves = mSavesFolder;
    if (saves.IsEmpty() && !GetUserDataDir().IsEmpty()) {
        saves = GetUserDataDir();
        saves += "/Saves";
    }
    const uint32 moved = MoveLandedSaves(saves, mProfile->GetFolder());
    if (moved) gLogSys.Print(kLogInfo, "Player profile: %u save files moved into %s", unsigned(moved),
                             mProfile->GetFolder().CStr());
    SetProfileStorageFolder(mProfile->GetFolder());
    gLogSys.Print(kLogInfo, "Player profile: %s signed in (difficulty %d); its files are in %s",
                  mProfile->GetName().CStr(), int(mProfile->Settings()->Difficulty()), mProfile->GetFolder().CStr());
    NotifySignedIn();
    // A running voice chat starts again for the new player (receive gain).
    RestartVoiceMgr();
}

void PlayerProfileMgrWindows::LogOut() {
    if (!mProfile) return;
    delete mProfile;
    mProfile = nullptr;
    RestartVoiceMgr();
}

bool PlayerProfileMgrWindows::IsLoggedIn() const { return mProfile != nullptr; }

PlayerProfile* PlayerProfileMgrWindows::GetPlayerProfile(int32) const { return mProfile; }

void PlayerProfileMgrWindows::Shutdown() {
    if (mProfile && SaveOnShutdown()) {
        struct Outcome {
            static void Done(void* folder, bool ok) {
                if (!ok)
                    gLogSys.Print(kLogError, "Player profile: not everything could be saved in %s",
                                  static_cast<const String*>(folder)->CStr());
            }
        };
        mProfile->SaveProfile(ProfileCallback{&Outcome::Done, const_cast<String*>(&mProfile->GetFolder())});
    }
    LogOut();
    PlayerProfileMgrCommon::Shutdown();
}

void InstallPlayerProfileMgr(bool install) {
    static PlayerProfileMgrWindows* sManager = nullptr;
    if (install) {
        if (!sManager) {
            if (SteamService::IsRunning())
                sManager = new PlayerProfileMgrSteam();
            else
                sManager = new PlayerProfileMgrWindows();
        }
        PlayerProfileMgrSeam::Install(sManager);
        sManager->Init();
        return;
    }
    if (sManager) {
        sManager->Shutdown();
        PlayerProfileMgrSeam::Install(nullptr);
        delete sManager;
        sManager = nullptr;
    }
}

void PlayerProfileMgrCommon::ValidatePlayerName(const uint8* address, OnlineCallback callback, void* context) {
    GameStatsSink* sink = mStatsSink.Get();
    PlayerProfile* profile = GetPlayerProfile(0);
    if (!address || !sink || !profile) {
        if (callback) callback(context, 0);
        return;
    }
    // The transfer keeps a running request alive; only its callback goes.
    if (mValidation) mValidation->DetachCallback();
    mValidation = NewObject<NameValidationRequest>(nullptr, FormatHardwareAddress(address), profile->GetName(),
                                                   [callback, context](bool valid) {
                                                       if (callback) callback(context, valid ? 1 : 0);
                                                   });
    sink->ValidatePlayerName(*mValidation);
}

// ---------------------------------------------------------------------------
// PlayerProfileMgrSteam

PlayerProfileMgrSteam::PlayerProfileMgrSteam(const String& userFolder, const String& savesFolder)
    : PlayerProfileMgrWindows(userFolder, savesFolder) {}

PlayerProfileMgrSteam::~PlayerProfileMgrSteam() { UnregisterSteamCallbacks(); }

void PlayerProfileMgrSteam::LogIn(int32 userIndex, bool flag, bool online, int32 controllerIndex,
                                  OnlineCallback callback, void* context) {
    mOnlineRequired = online;
    if (GetSignedInProfile()) {
        SteamworksApi* library = SteamService::IsRunning() ? SteamService::GetLibrary() : nullptr;
        if (library && !library->BLoggedOn()) {
            GetMatchingService().DisableSessionReconnect();
            mStatus = kSteamResultNotLoggedOn;
        }
    } else {
        SteamService* steam = SteamService::Get();
        PlayerProfileWindows* profile = nullptr;
        if (steam && SteamService::IsRunning())
            profile = new PlayerProfileSteam(steam->GetSteamId(), steam->GetPersonaName(), GetProfileFolder());
        else
            profile = new PlayerProfileWindows(true, GetProfileFolder());  // the local behaviour throughout
        SignIn(profile, controllerIndex);
        if (online) profile->SetOnline(true);
        RegisterSteamCallbacks();
    }
    if (callback) {
        // The lobby of the command line is joined at the first sign-in that
        // waits for an answer, unless a session is being played.
        if (!mPendingLogIn.IsPending() && !GetMatchingService().GetSession())
            if (SteamMatchingService* matching = GetSteamMatchingService()) matching->JoinCommandLineLobbyOnce();
        mPendingLogIn.Set(callback, context);
    }
    SetPendingError(StatusError());
    if (callback) callback(context, mStatus == kSteamResultOK ? 1u : 0u);
}

void PlayerProfileMgrSteam::LogOut() {
    mPendingLogIn.Clear();
    PlayerProfileMgrWindows::LogOut();
}

void PlayerProfileMgrSteam::Shutdown() {
    PlayerProfileMgrWindows::Shutdown();
    UnregisterSteamCallbacks();
}

const char* PlayerProfileMgrSteam::StatusError() const {
    if (mStatus == kSteamResultOK) return nullptr;
    if (mStatus == kSteamResultNoConnection) return "/Multiplayer/NoActiveNetworkLink_Windows";
    return "/Multiplayer/ValidOnlineProfileRequired_Windows";
}

void PlayerProfileMgrSteam::OnServersConnected() { mStatus = kSteamResultOK; }

void PlayerProfileMgrSteam::OnServerConnectFailure(int32 result) { mStatus = result; }

void PlayerProfileMgrSteam::OnServersDisconnected(int32 result) {
    mStatus = result;
    gLogSys.Print(kLogWarning, "Player profile: the connection to Steam was lost (result %d)", int(result));
    // Logged in elsewhere is not this session's failure.
    if (!GetMatchingService().GetSession() || result == kSteamResultLoggedInElsewhere || !mOnlineRequired) return;
    SetPendingError(StatusError());
    // Answered once: the callback is not kept for a later disconnection.
    mPendingLogIn.Complete(0);
}

void PlayerProfileMgrSteam::RegisterSteamCallbacks() {
    UnregisterSteamCallbacks();
    SteamworksApi* library = SteamService::IsRunning() ? SteamService::GetLibrary() : nullptr;
    if (!library) return;
    mCallbackLibrary = library;
    library->RegisterCallback(kSteamServersConnected, [this](const SteamCallback&) { OnServersConnected(); }, this);
    library->RegisterCallback(kSteamServerConnectFailure,
                              [this](const SteamCallback& c) { OnServerConnectFailure(c.result); }, this);
    library->RegisterCallback(kSteamServersDisconnected,
                              [this](const SteamCallback& c) { OnServersDisconnected(c.result); }, this);
}

void PlayerProfileMgrSteam::UnregisterSteamCallbacks() {
    // A library that went (the Steam service shut down first) took the
    // registrations with it.
    if (!mCallbackLibrary || SteamService::GetLibrary() != mCallbackLibrary) {
        mCallbackLibrary = nullptr;
        return;
    }
    for (int32 id : {kSteamServersConnected, kSteamServerConnectFailure, kSteamServersDisconnected})
        mCallbackLibrary->RegisterCallback(id, nullptr, this);
    mCallbackLibrary = nullptr;
}
