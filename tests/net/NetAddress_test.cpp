#include <gtest/gtest.h>

#include <cstring>

#include "net/NetAddress.h"

namespace {

NetAddress MakeAddress(uint8 a, uint8 b, uint8 c, uint8 d, uint16 port, uint64 steamId = 0, uint16 extra = 0) {
    NetAddress address;
    address.mAddress[0] = a;
    address.mAddress[1] = b;
    address.mAddress[2] = c;
    address.mAddress[3] = d;
    address.mPort = port;
    address.mSteamId = steamId;
    address.mExtra = extra;
    return address;
}

std::string Text(const NetAddress& address) { return address.ToString().CStr(); }

// A stand-in for the Steam service's session state.
bool FakeSteamSession(uint64 steamId, uint32& ip, uint16& port) {
    if (steamId != 777) return false;
    ip = 0x0A000063;  // 10.0.0.99
    port = 4242;
    return true;
}

struct SteamQueryScope {
    SteamQueryScope() { NetAddress::SetSteamSessionQuery(&FakeSteamSession); }
    ~SteamQueryScope() { NetAddress::SetSteamSessionQuery(nullptr); }
};

TEST(NetAddressText, PrintedForms) {
    const std::pair<NetAddress, const char*> cases[] = {
        {MakeAddress(192, 168, 0, 7, 27015), "192.168.0.7:27015"},
        {MakeAddress(192, 168, 0, 7, 27015, 12345), "192.168.0.7:27015.12345"},
        {MakeAddress(0, 0, 0, 0, 50157), "localhost:50157"},
        {MakeAddress(10, 0, 0, 1, 80, 0, 3), "10.0.0.1:80.3"},
        {MakeAddress(255, 255, 255, 255, 65535, ~uint64(0), 65535),
         "255.255.255.255:65535.65535.18446744073709551615"},
    };
    for (const auto& [address, text] : cases) EXPECT_EQ(Text(address), text);
    String appended("peer ");
    MakeAddress(1, 2, 3, 4, 5).ToString(appended);
    EXPECT_STREQ(appended.CStr(), "peer 1.2.3.4:5");
}

TEST(NetAddressText, ParsesDottedFormsWithPortAndSteamId) {
    NetAddress address;
    ASSERT_TRUE(address.Parse("10.0.0.2:7777"));
    EXPECT_EQ(Text(address), "10.0.0.2:7777");
    ASSERT_TRUE(address.Parse("10.0.0.2:7777.12345", NetAddressLookup::kNoNameLookup));
    EXPECT_EQ(address.mSteamId, 12345u);
    EXPECT_EQ(address.mPort, 7777);
    // Without a port the port and Steam id stay.
    NetAddress kept = MakeAddress(1, 1, 1, 1, 999);
    ASSERT_TRUE(kept.Parse("255.255.255.255"));
    EXPECT_EQ(Text(kept), "255.255.255.255:999");
}

TEST(NetAddressText, HostNamesResolveUnlessLookupIsOff) {
    NetAddress address = MakeAddress(9, 9, 9, 9, 1234);
    ASSERT_TRUE(address.Parse("localhost"));
    EXPECT_EQ(address.mAddress[0], 127);
    EXPECT_EQ(address.mPort, 1234);

    NetAddress offline = MakeAddress(9, 9, 9, 9, 1234);
    EXPECT_FALSE(offline.Parse("localhost:80", NetAddressLookup::kNoNameLookup));
    EXPECT_EQ(Text(offline), "9.9.9.9:80");
    EXPECT_FALSE(offline.Parse("no such host!:81"));
    EXPECT_EQ(Text(offline), "9.9.9.9:81");
}

TEST(NetAddressText, MalformedNumbersRefuseTheWholeText) {
    const char* cases[] = {"10.0.0.2:", "10.0.0.2:65536", "10.0.0.2:-1", "10.0.0.2:12a", "10.0.0.2:80.",
                           "10.0.0.2:80.18446744073709551616", "10.0.0.2:80.1.2", "10.0.0.2: 80"};
    for (const char* text : cases) {
        NetAddress address = MakeAddress(1, 2, 3, 4, 5, 6);
        EXPECT_FALSE(address.Parse(text)) << text;
        EXPECT_EQ(Text(address), "1.2.3.4:5.6") << text;
    }
    NetAddress address;
    EXPECT_FALSE(address.Parse(nullptr));
}

TEST(NetAddressText, OverlongTextIsCut) {
    std::string text = "10.0.0.2:7777";
    text += std::string(400, '9');  // the port digits run past the buffer
    NetAddress address = MakeAddress(1, 2, 3, 4, 5);
    EXPECT_FALSE(address.Parse(text.c_str()));
    EXPECT_EQ(Text(address), "1.2.3.4:5");
}

TEST(NetAddressCompare, SteamIdDecidesWhenPresent) {
    EXPECT_TRUE(MakeAddress(1, 2, 3, 4, 5, 42).Equals(MakeAddress(9, 9, 9, 9, 6, 42)));
    EXPECT_FALSE(MakeAddress(1, 2, 3, 4, 5, 42).Equals(MakeAddress(1, 2, 3, 4, 5, 43)));
    EXPECT_FALSE(MakeAddress(1, 2, 3, 4, 5, 0, 1).Equals(MakeAddress(1, 2, 3, 4, 5, 0, 2)));
    EXPECT_TRUE(MakeAddress(1, 2, 3, 4, 5).NotEquals(MakeAddress(1, 2, 3, 4, 6)));
    EXPECT_TRUE(MakeAddress(1, 2, 3, 4, 5) == MakeAddress(1, 2, 3, 4, 5));
    EXPECT_TRUE(MakeAddress(127, 0, 0, 1, 0).IsLoopback());
    EXPECT_FALSE(MakeAddress(127, 0, 0, 2, 0).IsLoopback());
    NetAddress cleared = MakeAddress(1, 2, 3, 4, 5, 6, 7);
    cleared.Clear();
    EXPECT_EQ(Text(cleared), "localhost:0");
}

TEST(NetAddressSockets, RecordsConvertBothWays) {
    NetAddress address = MakeAddress(10, 1, 2, 3, 5000, 0, 7);
    SocketAddressV4 record;
    address.ToSockaddr(record);
    EXPECT_EQ(record.bytes[0], 10);
    EXPECT_EQ(record.bytes[3], 3);
    EXPECT_EQ(record.port, 5000);
    NetAddress back;
    back.mExtra = 9;
    back.FromSockaddr(record);
    EXPECT_EQ(Text(back), "10.1.2.3:5000");
}

TEST(NetAddressSockets, SteamPeersAskTheSession) {
    NetAddress unanswered = MakeAddress(1, 2, 3, 4, 5, 777);
    EXPECT_FALSE(unanswered.Parse("peer"));  // no Steam query installed
    EXPECT_EQ(unanswered.mAddress[0], 1);

    SteamQueryScope steam;
    NetAddress peer = MakeAddress(1, 2, 3, 4, 5, 777, 3);
    ASSERT_TRUE(peer.Parse("somepeer"));
    EXPECT_EQ(Text(peer), "10.0.0.99:4242.777");
    SocketAddressV4 record;
    MakeAddress(1, 2, 3, 4, 5, 777).ToSockaddr(record);
    EXPECT_EQ(record.bytes[3], 99);
    EXPECT_EQ(record.port, 4242);
    NetAddress local = MakeAddress(0, 0, 0, 0, 0, 777);
    EXPECT_TRUE(local.GetLocalAddress());
    EXPECT_EQ(local.mAddress[0], 10);
    NetAddress other = MakeAddress(1, 2, 3, 4, 5, 778);
    EXPECT_FALSE(other.GetLocalAddress());
    EXPECT_EQ(other.mAddress[0], 1);
}

TEST(NetAddressSockets, LocalAddressKeepsThePort) {
    NetAddress address = MakeAddress(0, 0, 0, 0, 321);
    if (address.GetLocalAddress()) EXPECT_FALSE(address.IsZero());
    EXPECT_EQ(address.mPort, 321);
}

}  // namespace
