#pragma once
// The player profile managers behind the PlayerProfileMgr front
// (net/OnlineServices.h):
//
//   PlayerProfileMgrCommon   what every manager shares: the pending error
//                            text handed out once, the storage-changed and
//                            signed-in callbacks, the completion of a save.
//   PlayerProfileMgrWindows  one local profile (net/PlayerProfileStorage.h)
//                            named after the system user, signed in at once
//                            by LogIn, saved at Shutdown.
//   PlayerProfileMgrSteam    one profile named after the Steam user (its
//                            files in a folder of its Steam id, transformed),
//                            following the connection to the Steam servers:
//                            a lost connection during a session that needs
//                            it is reported to the menus and to the pending
//                            log-in callback. Chosen while Steam runs.
//
// At the first sign-in the save games left in the shared "Saves" folder of
// the user's data folder move into the profile folder, and the profile
// storage the save-game manager writes through (net/ProfileStorage.h) is
// pointed at the profile folder.
#include "Base/SmartPtr.h"
#include "Base/String.h"
#include "Base/Types.h"
#include "net/GameStatsSink.h"
#include "net/NameValidationRequest.h"
#include "net/OnlineServices.h"

class PlayerProfileWindows;

class PlayerProfileMgrCommon : public PlayerProfileMgr {
public:
    void LogIn(int32, bool, bool, int32, OnlineCallback callback, void* context) override {
        if (callback) callback(context, 0);
    }
    void LogOut() override {}
    bool IsLoggedIn() const override { return false; }
    PlayerProfile* GetPlayerProfile(int32) const override { return nullptr; }
    int32 GetProfileCount() const override { return 0; }
    void SaveProfile(int32 index, OnlineCallback callback, void* context) override;
    void Update() override;
    bool IsBusy() const override { return false; }
    bool WantsFrameCap() const override { return false; }
    bool IsPlayingWithoutSignIn() const override { return false; }
    bool ShowingSysUI() const override { return false; }
    const char* GetLastError() override;
    bool HasPendingWrites() const override;
    bool WaitingForAsync() const override;
    void SetOnlineConnectionRequired(bool) override {}
    bool OnlineConnectionRequired() const override { return false; }
    // Asks the statistics server, through the context's statistics sink,
    // whether profile 0's name may be used (code 1: yes, 0: no). Without a
    // sink or a signed-in profile the answer is "not validated" (0), at once.
    // A new validation takes over the callback of one still running.
    void ValidatePlayerName(const uint8* address, OnlineCallback callback, void* context) override;
    void SetContext(const WeakPtr<Object>& context, const WeakPtr<GameStatsSink>& sink) override {
        mContext = context;
        mStatsSink = sink;
    }
    NameValidationRequest* GetValidationRequest() const { return mValidation.Get(); }
    void Init() override {}
    void Shutdown() override {}

    // Sets the error the menus fetch with GetLastError (a localisation key
    // that lives for the whole run).
    void SetPendingError(const char* key) { mPendingError = key; }
    using NotifyCallback = void (*)(void* context);
    void SetStorageChangedCallback(NotifyCallback callback, void* context);
    void SetSignedInCallback(NotifyCallback callback, void* context);
    void NotifyStorageChanged();
    void NotifySignedIn();

private:
    WeakPtr<Object> mContext;
    WeakPtr<GameStatsSink> mStatsSink;
    SmartPtr<NameValidationRequest> mValidation;
    const char* mPendingError = nullptr;
    const char* mLastError = nullptr;
    NotifyCallback mStorageChanged = nullptr;
    void* mStorageChangedContext = nullptr;
    NotifyCallback mSignedIn = nullptr;
    void* mSignedInContext = nullptr;
};

class PlayerProfileMgrWindows : public PlayerProfileMgrCommon {
public:
    // profileFolder: where the profile keeps its files (empty: the user's
    // data folder); savesFolder: the shared folder whose save games move in
    // at the first sign-in (empty: "Saves" in the user's data folder).
    explicit PlayerProfileMgrWindows(const String& profileFolder = String(), const String& savesFolder = String());
    ~PlayerProfileMgrWindows() override;

    void LogIn(int32 userIndex, bool flag, bool online, int32 controllerIndex, OnlineCallback callback,
               void* context) override;
    void LogOut() override;
    bool IsLoggedIn() const override;
    PlayerProfile* GetPlayerProfile(int32 index) const override;
    int32 GetProfileCount() const override { return IsLoggedIn() ? 1 : 0; }
    // Saves the signed-in profile (when any and SaveOnShutdown), then logs
    // out.
    void Shutdown() override;

protected:
    virtual bool SaveOnShutdown() const { return true; }
    // Makes the profile the signed-in one: the landed save games move into
    // its folder, the profile storage points there, NotifySignedIn.
    void SignIn(PlayerProfileWindows* profile, int32 controllerIndex);
    PlayerProfileWindows* GetSignedInProfile() const { return mProfile; }
    const String& GetProfileFolder() const { return mProfileFolder; }

private:
    String mProfileFolder;
    String mSavesFolder;
    PlayerProfileWindows* mProfile = nullptr;
};

class SteamworksApi;

// Steamworks result codes the manager tells apart.
constexpr int32 kSteamResultOK = 1;
constexpr int32 kSteamResultNoConnection = 3;
constexpr int32 kSteamResultLoggedInElsewhere = 6;
constexpr int32 kSteamResultNotLoggedOn = 21;

class PlayerProfileMgrSteam : public PlayerProfileMgrWindows {
public:
    // userFolder: the folder holding the profile folders named by Steam id
    // (empty: the user's data folder); savesFolder as for the local manager.
    explicit PlayerProfileMgrSteam(const String& userFolder = String(), const String& savesFolder = String());
    ~PlayerProfileMgrSteam() override;

    // Signs the Steam user's profile in (once; a later call checks that
    // Steam is still logged on), registers for the Steam server callbacks,
    // keeps the callback as the pending log-in callback and calls it with
    // the connection state (1: connected). Without Steam running the profile
    // is a local one.
    void LogIn(int32 userIndex, bool flag, bool online, int32 controllerIndex, OnlineCallback callback,
               void* context) override;
    void LogOut() override;
    void SetOnlineConnectionRequired(bool required) override { mOnlineRequired = required; }
    bool OnlineConnectionRequired() const override { return mOnlineRequired; }
    void Shutdown() override;

    // The last Steamworks result of the connection to the Steam servers.
    int32 GetConnectionStatus() const { return mStatus; }
    bool HasPendingLogInCallback() const { return mPendingLogIn.IsPending(); }

    // The Steam server callbacks (ids 101, 102, 103).
    void OnServersConnected();
    void OnServerConnectFailure(int32 result);
    void OnServersDisconnected(int32 result);

private:
    void RegisterSteamCallbacks();
    void UnregisterSteamCallbacks();
    // The error key of the connection status (null: connected).
    const char* StatusError() const;

    SteamworksApi* mCallbackLibrary = nullptr;  // where the callbacks are registered
    PendingOnlineCall mPendingLogIn;
    bool mOnlineRequired = false;
    int32 mStatus = kSteamResultOK;
};

// Installs (true) the process's profile manager, a PlayerProfileMgrSteam
// while the Steam service runs, else a PlayerProfileMgrWindows, or (false)
// shuts it down and puts the null one back.
void InstallPlayerProfileMgr(bool install);
