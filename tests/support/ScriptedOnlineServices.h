#pragma once
// Online services whose sign-ins and hosting succeed or fail as told, from
// their updates, recording what they are asked; and a scope that installs
// them for a test.
#include <vector>

#include "Base/Seam.h"
#include "Base/String.h"
#include "net/OnlineServices.h"

// A profile manager whose sign-ins succeed or fail as told, from its update.
class ScriptedProfiles : public PlayerProfileMgr {
public:
    void LogIn(int32, bool, bool online, int32 controllerIndex, OnlineCallback callback, void* context) override {
        mOnline.push_back(online);
        mSlots.push_back(controllerIndex);
        mPending.Set(callback, context);
    }
    void LogOut() override { mSignedIn = false; }
    bool IsLoggedIn() const override { return mSignedIn; }
    PlayerProfile* GetPlayerProfile(int32) const override { return nullptr; }
    int32 GetProfileCount() const override { return 0; }
    void SaveProfile(int32, OnlineCallback callback, void* context) override {
        if (callback) callback(context, 1);
    }
    void Update() override {
        ++mUpdates;
        if (!mPending.IsPending()) return;
        mSignedIn = mSucceed;
        mPending.Complete(mSucceed ? 1u : 0x100u);  // low byte 0: failed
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

    bool mSucceed = true;
    bool mSignedIn = false;
    int mUpdates = 0;
    std::vector<bool> mOnline;
    std::vector<int32> mSlots;

private:
    PendingOnlineCall mPending;
};

// A matching service whose hosting succeeds or fails as told, counting host
// requests and announcements.
class ScriptedMatching : public MatchingService {
public:
    int32 GetState() const override { return 0; }
    void Update(float) override { mHost.Complete(mSucceed ? 1u : 0u); }
    void HostSession(const HostSettings& settings, OnlineCallback callback, void* context) override {
        mSettings = settings;
        ++mHostRequests;
        mHost.Set(callback, context);
    }
    void PublishSession(const String&) override { ++mPublishCount; }
    void PublishLocalOnly() override { ++mLocalOnlyCount; }
    void Shutdown() override { mHost.Clear(); }

    // A session whose members are counted as the service would; AddMember
    // refuses with mError while mAcceptMembers is false.
    const MatchingSession* GetSession() const override { return mHasSession ? &mSession : nullptr; }
    bool AddMember(const String& name, const String& onlineId, bool privateSlot) override {
        if (!mAcceptMembers) return false;
        mAdded.push_back({name, onlineId, privateSlot});
        ++(privateSlot ? mSession.privateMembers : mSession.publicMembers);
        return true;
    }
    void ReleaseMember(const String& onlineId, bool privateSlot) override {
        mReleased.push_back({String(), onlineId, privateSlot});
        --(privateSlot ? mSession.privateMembers : mSession.publicMembers);
    }
    void GetErrorText(String& out) const override { out = mError; }
    void SetPort(uint16 port) override { mPort = port; }
    void SetMemberKickedCallback(MemberKickedCallback callback, void* context) override {
        mKicked = callback;
        mKickedContext = context;
    }
    // The service removes the member of a connection.
    void Kick(int32 connection) {
        if (mKicked) mKicked(mKickedContext, connection);
    }

    struct Member {
        String name;
        String onlineId;
        bool privateSlot = false;
    };
    bool mHasSession = false;
    MatchingSession mSession;
    bool mAcceptMembers = true;
    String mError;
    std::vector<Member> mAdded;
    std::vector<Member> mReleased;
    uint16 mPort = 0;
    MemberKickedCallback mKicked = nullptr;
    void* mKickedContext = nullptr;

    bool mSucceed = true;
    int mHostRequests = 0;
    HostSettings mSettings;
    uint32 mPublishCount = 0;
    uint32 mLocalOnlyCount = 0;

private:
    PendingOnlineCall mHost;
};

// Installs the services for the scope of a test (null: the null service).
struct OnlineServicesScope {
    OnlineServicesScope(PlayerProfileMgr* profiles, MatchingService* matching)
        : mProfiles(profiles), mMatching(matching) {}
    SeamScope<PlayerProfileMgrSeam> mProfiles;
    SeamScope<MatchingServiceSeam> mMatching;
};
