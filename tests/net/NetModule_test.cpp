#include <gtest/gtest.h>

#include <algorithm>

#include "net/DemoDriver.h"
#include "net/NetModule.h"
#include "net/ReplicationMgr.h"
#include "net/SteamNetDriver.h"
#include "net/UDPDriver.h"
#include "net/VoiceMgrCommon.h"
#include "net/steam/VoiceMgrSteam.h"
#include "types/ObjectType.h"
#include "types/TypeList.h"

namespace {

TEST(NetModule, RegistersDriversAndTheManagerInOrderAtTheirPaths) {
    TypeList list;
    AddNetTypes(list);
    auto position = [&](ObjectType* type) {
        for (uint32 i = 0; i < list.Types.Size(); ++i)
            if (list.Types[i] == type) return int(i);
        return -1;
    };
    const ObjectType* order[] = {DemoDriver::GetTypeDesc(), NetDriver::GetTypeDesc(), ReplicationMgr::GetTypeDesc(),
                                 UDPDriver::GetTypeDesc(), SteamNetDriver::GetTypeDesc()};
    int last = -1;
    for (const ObjectType* type : order) {
        const int at = position(const_cast<ObjectType*>(type));
        ASSERT_GT(at, last) << type->GetPath().CStr();
        last = at;
    }
    EXPECT_EQ(DemoDriver::GetTypeDesc()->GetPath(), String("/NE/Types/Net/DemoDriver"));
    EXPECT_EQ(ReplicationMgr::GetTypeDesc()->GetPath(), String("/NE/Types/Net/ReplicationMgr"));
    EXPECT_EQ(SteamNetDriver::GetTypeDesc()->GetPath(), String(kSteamNetDriverTypePath));
    list.Release();
}

TEST(NetModule, RegistersTheVoiceManagersInOrderAtTheirPaths) {
    TypeList list;
    AddNetServiceTypes(list);
    int at[3] = {-1, -1, -1};
    const ObjectType* order[] = {VoiceMgr::GetTypeDesc(), VoiceMgrCommon::GetTypeDesc(), VoiceMgrSteam::GetTypeDesc()};
    for (uint32 i = 0; i < list.Types.Size(); ++i)
        for (int k = 0; k < 3; ++k)
            if (list.Types[i] == order[k]) at[k] = int(i);
    EXPECT_GE(at[0], 0);
    EXPECT_GT(at[1], at[0]);
    EXPECT_GT(at[2], at[1]);
    EXPECT_EQ(VoiceMgr::GetTypeDesc()->GetPath(), String("/NE/Types/Drivers/VoiceMgr"));
    EXPECT_EQ(VoiceMgrCommon::GetTypeDesc()->GetPath(), String("/NE/Types/Engine/VoiceMgrCommon"));
    EXPECT_EQ(VoiceMgrSteam::GetTypeDesc()->GetPath(), String("/NE/Types/Drivers/VoiceMgrSteam"));
    list.Release();
}

TEST(DemoDriverType, SendsNothingAndReportsSuccess) {
    DemoDriver driver;
    NetAddress to;
    const uint8 byte = 1;
    EXPECT_EQ(driver.SendTo(0, to, &byte, 1), 0);
    EXPECT_TRUE(driver.Receive(0));
    EXPECT_TRUE(driver.IsLocalConnection(3));
}

}  // namespace
