#pragma once
// The registry of a session test program: the object, resource, level,
// server, game-rules and net-driver classes, registered once for the
// program; and the online services a test installs in place of the null
// ones, counting what they are asked.
#include <gtest/gtest.h>

#include <vector>

#include "App/System/CmdLine.h"
#include "game/GameRules.h"
#include "net/NetDriver.h"
#include "net/OnlineServices.h"
#include "session/Server.h"
#include "types/ObjectTypeRegistry.h"
#include "types/ResourceBase.h"
#include "types/TypeList.h"
#include "world/Level.h"

class SessionTypesEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        CmdLine::SetStrippedInstallationForTesting(0);
        TypeList list;
        list.AddType(Object::GetTypeDesc());
        list.AddType(ResourceBase::GetTypeDesc());
        list.AddType(Level::GetTypeDesc());
        list.AddType(Server::GetTypeDesc());
        list.AddType(GameRules::GetTypeDesc());
        list.AddType(NetDriver::GetTypeDesc());
        list.AddType(LoopbackDriver::GetTypeDesc());
        list.AddType(SteamNetDriver::GetTypeDesc());
        list.AddType(UDPDriver::GetTypeDesc());
        ObjectTypeRegistry& registry = ObjectTypeRegistry::Get();
        registry.RegisterTypes(list);
        list.Release();
        registry.Init();
    }
    void TearDown() override { ObjectTypeRegistry::Get().Shutdown(); }
};

// A profile manager whose sign-ins succeed or fail as told, from its update.
class ScriptedProfiles : public PlayerProfileMgr {
public:
    void SignIn(bool online, int32 slot, OnlineCallback callback, void* context) override {
        mOnline.push_back(online);
        mSlots.push_back(slot);
        mCallback = callback;
        mContext = context;
    }
    void Update() override {
        ++mUpdates;
        if (!mCallback) return;
        OnlineCallback callback = mCallback;
        mCallback = nullptr;
        callback(mContext, mSucceed ? 1u : 0x100u);  // low byte 0: failed
    }
    bool mSucceed = true;
    int mUpdates = 0;
    std::vector<bool> mOnline;
    std::vector<int32> mSlots;
};

// A matching service whose hosting succeeds or fails as told.
class ScriptedMatching : public MatchingService {
public:
    void HostSession(const HostSettings& settings, OnlineCallback callback, void* context) override {
        mSettings = settings;
        ++mHostRequests;
        MatchingService::HostSession(settings, callback, context);
    }
    void Update(float) override {
        if (!mHostCallback) return;
        OnlineCallback callback = mHostCallback;
        mHostCallback = nullptr;
        callback(mHostContext, mSucceed ? 1u : 0u);
    }
    bool mSucceed = true;
    int mHostRequests = 0;
    HostSettings mSettings;
};

// Installs the services for the scope of a test.
struct OnlineServicesScope {
    OnlineServicesScope(PlayerProfileMgr* profiles, MatchingService* matching) {
        SetPlayerProfileMgr(profiles);
        SetMatchingService(matching);
    }
    ~OnlineServicesScope() {
        SetPlayerProfileMgr(nullptr);
        SetMatchingService(nullptr);
    }
};
