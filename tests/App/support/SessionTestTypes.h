#pragma once
// The registry of a session test program: the object, resource, level,
// server, game-rules and net-driver classes, registered once for the
// program. The server path holds the recording server, so the frame's
// servers record what they are asked; the online services a test installs
// in place of the null ones come along.
#include <gtest/gtest.h>

#include <vector>

#include "App/System/CmdLine.h"
#include "graphics/resources/Level.h"
#include "net/NullNetDriver.h"
#include "net/UDPDriver.h"
#include "support/RecordingServer.h"
#include "support/ScriptedOnlineServices.h"
#include "types/ObjectTypeRegistry.h"
#include "types/ResourceBase.h"
#include "types/TypeList.h"
#include "world/NullGameRules.h"

class SessionTypesEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        CmdLine::SetStrippedInstallationForTesting(0);
        TypeList list;
        list.AddType(Object::GetTypeDesc());
        list.AddType(ResourceBase::GetTypeDesc());
        list.AddType(Level::GetTypeDesc());
        list.AddType(Server::GetTypeDesc());
        list.AddType(RecordingServer::GetTypeDesc());
        list.AddType(GameRules::GetTypeDesc());
        list.AddType(NullGameRules::GetTypeDesc());
        list.AddType(NetDriver::GetTypeDesc());
        list.AddType(NullNetDriver::GetTypeDesc());
        list.AddType(NullSteamNetDriver::GetTypeDesc());
        list.AddType(NullUDPDriver::GetTypeDesc());
        list.AddType(NetDriverImpl::GetTypeDesc());
        list.AddType(UDPDriver::GetTypeDesc());
        ObjectTypeRegistry& registry = ObjectTypeRegistry::Get();
        registry.RegisterTypes(list);
        list.Release();
        registry.Init();
    }
    void TearDown() override { ObjectTypeRegistry::Get().Shutdown(); }
};

