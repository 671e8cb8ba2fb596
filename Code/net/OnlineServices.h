#pragma once
// The least of the online services that the application frame uses: the
// matching service (hosting, publishing and finding games) and the player
// profile manager (signing a player in). Completions are reported from the
// services' Update operations through a callback with a code whose low byte
// is 0 on failure.
//
// The null services of this build: the profile manager signs in a local
// profile at its next update; the matching service has no game network, so
// hosting fails at its next update and publishing does nothing.
#include "Base/Types.h"

class String;

// Completion: context given with the request, code (low byte 0: failed).
using OnlineCallback = void (*)(void* context, uint32 code);

struct HostSettings {
    int32 matchType = 0;
    uint32 minPlayers = 0;
    uint32 maxPlayers = 0;
    uint32 privateSlots = 0;
    uint32 scoreLimit = 0;
    uint32 timeLimit = 0;
};

class PlayerProfileMgr {
public:
    virtual ~PlayerProfileMgr() = default;
    virtual bool HasProfile() const { return mSignedIn; }
    // Starts signing a player in; the callback runs from a later Update.
    virtual void SignIn(bool online, int32 userSlot, OnlineCallback callback, void* context) {
        (void)online;
        (void)userSlot;
        mCallback = callback;
        mContext = context;
    }
    virtual void ReleaseProfile() { mSignedIn = false; }
    virtual void Update() {
        if (!mCallback) return;
        OnlineCallback callback = mCallback;
        mCallback = nullptr;
        mSignedIn = true;
        callback(mContext, 1);
    }
    virtual bool IsBusy() const { return false; }
    virtual bool WantsFrameCap() const { return false; }
    virtual void Shutdown() { mCallback = nullptr; }

protected:
    bool mSignedIn = false;
    OnlineCallback mCallback = nullptr;
    void* mContext = nullptr;
};

class MatchingService {
public:
    virtual ~MatchingService() = default;
    // 0 while idle.
    virtual int32 GetState() const { return 0; }
    virtual void Update(float /*seconds*/) {
        if (!mHostCallback) return;
        OnlineCallback callback = mHostCallback;
        mHostCallback = nullptr;
        callback(mHostContext, 0);  // no game network: hosting fails
    }
    // Starts hosting a game for the signed-in player; the callback runs from a
    // later Update.
    virtual void HostSession(const HostSettings& /*settings*/, OnlineCallback callback, void* context) {
        mHostCallback = callback;
        mHostContext = context;
    }
    // Announces a networked session by its description.
    virtual void PublishSession(const String& /*description*/) { ++mPublishCount; }
    // Announces that the game is local only.
    virtual void PublishLocalOnly() { ++mLocalOnlyCount; }
    virtual void Shutdown() { mHostCallback = nullptr; }

    uint32 mPublishCount = 0;
    uint32 mLocalOnlyCount = 0;

protected:
    OnlineCallback mHostCallback = nullptr;
    void* mHostContext = nullptr;
};

namespace OnlineDetail {
inline MatchingService*& MatchingSlot() {
    static MatchingService* sService = nullptr;
    return sService;
}
inline PlayerProfileMgr*& ProfileSlot() {
    static PlayerProfileMgr* sMgr = nullptr;
    return sMgr;
}
inline MatchingService& NullMatching() {
    static MatchingService sService;
    return sService;
}
inline PlayerProfileMgr& NullProfiles() {
    static PlayerProfileMgr sMgr;
    return sMgr;
}
}  // namespace OnlineDetail

// The services in use: the installed ones, or the null services. Installing
// null goes back to the null service; the caller keeps ownership.
inline MatchingService& GetMatchingService() {
    MatchingService* service = OnlineDetail::MatchingSlot();
    return service ? *service : OnlineDetail::NullMatching();
}
inline void SetMatchingService(MatchingService* service) { OnlineDetail::MatchingSlot() = service; }
inline PlayerProfileMgr& GetPlayerProfileMgr() {
    PlayerProfileMgr* mgr = OnlineDetail::ProfileSlot();
    return mgr ? *mgr : OnlineDetail::NullProfiles();
}
inline void SetPlayerProfileMgr(PlayerProfileMgr* mgr) { OnlineDetail::ProfileSlot() = mgr; }
