#pragma once
// The null online services: the profile manager signs in a local profile at
// its next update; the matching service has no game network, so hosting
// fails at its next update and publishing does nothing.
#include "Base/Seam.h"
#include "net/OnlineServices.h"

// A completion waiting for the next Update.
class PendingOnlineCall {
public:
    void Set(OnlineCallback callback, void* context) {
        mCallback = callback;
        mContext = context;
    }
    bool IsPending() const { return mCallback != nullptr; }
    void Clear() { mCallback = nullptr; }
    // Runs the completion once with the code; false when none was pending.
    bool Complete(uint32 code) {
        if (!mCallback) return false;
        OnlineCallback callback = mCallback;
        mCallback = nullptr;
        callback(mContext, code);
        return true;
    }

private:
    OnlineCallback mCallback = nullptr;
    void* mContext = nullptr;
};

class NullPlayerProfileMgr : public PlayerProfileMgr {
public:
    void LogIn(int32, bool, bool, int32, OnlineCallback callback, void* context) override {
        if (callback) mPending.Set(callback, context);
        else mSignedIn = true;
    }
    void LogOut() override { mSignedIn = false; }
    bool IsLoggedIn() const override { return mSignedIn; }
    PlayerProfile* GetPlayerProfile(int32) const override { return nullptr; }
    int32 GetProfileCount() const override { return 0; }
    void SaveProfile(int32, OnlineCallback callback, void* context) override {
        if (callback) callback(context, 1);
    }
    void Update() override {
        if (!mPending.IsPending()) return;
        mSignedIn = true;
        mPending.Complete(1);
    }
    bool IsBusy() const override { return false; }
    bool WantsFrameCap() const override { return false; }
    bool IsPlayingWithoutSignIn() const override { return false; }
    bool ShowingSysUI() const override { return false; }
    const char* GetLastError() override { return nullptr; }
    bool HasPendingWrites() const override { return false; }
    bool WaitingForAsync() const override { return false; }
    void SetOnlineConnectionRequired(bool) override {}
    bool OnlineConnectionRequired() const override { return false; }
    void ValidatePlayerName(const uint8*, OnlineCallback callback, void* context) override {
        if (callback) callback(context, 0);
    }
    void Init() override {}
    void Shutdown() override { mPending.Clear(); }

private:
    bool mSignedIn = false;
    PendingOnlineCall mPending;
};

class NullMatchingService : public MatchingService {
public:
    int32 GetState() const override { return 0; }
    void Update(float) override { mHost.Complete(0); }  // no game network: hosting fails
    void HostSession(const HostSettings&, OnlineCallback callback, void* context) override {
        mHost.Set(callback, context);
    }
    void PublishSession(const String&) override {}
    void PublishLocalOnly() override {}
    void Shutdown() override { mHost.Clear(); }

private:
    PendingOnlineCall mHost;
};

using PlayerProfileMgrSeam = Seam<PlayerProfileMgr, NullPlayerProfileMgr>;
using MatchingServiceSeam = Seam<MatchingService, NullMatchingService>;

// The services in use: the installed ones, or the null services.
inline PlayerProfileMgr& GetPlayerProfileMgr() { return PlayerProfileMgrSeam::Get(); }
inline MatchingService& GetMatchingService() { return MatchingServiceSeam::Get(); }
