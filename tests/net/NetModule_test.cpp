#include <gtest/gtest.h>

#include <algorithm>

#include "net/DemoDriver.h"
#include "net/NetModule.h"
#include "net/ReplicationMgr.h"
#include "net/SteamNetDriver.h"
#include "net/UDPDriver.h"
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

TEST(DemoDriverType, SendsNothingAndReportsSuccess) {
    DemoDriver driver;
    NetAddress to;
    const uint8 byte = 1;
    EXPECT_EQ(driver.SendTo(0, to, &byte, 1), 0);
    EXPECT_TRUE(driver.Receive(0));
    EXPECT_TRUE(driver.IsLocalConnection(3));
}

}  // namespace
