#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <vector>

#include "net/P2PTransport.h"
#include "net/SteamNetDriver.h"
#include "support/MemoryNetDriver.h"

namespace {

constexpr uint64 kLocalUser = 76561198000000001ull;
constexpr uint64 kRemoteUser = 76561198000000002ull;

// The online service's packet layer as the tests want it.
class FakeP2PTransport : public P2PTransport {
public:
    struct Packet {
        uint64 peer;
        int32 channel;
        std::vector<uint8> bytes;
    };
    bool IsAvailable() const override { return mAvailable; }
    bool IsRunning() const override { return mAvailable; }
    bool IsLoggedOn() const override { return true; }
    uint64 GetLocalUserId() const override { return kLocalUser; }
    bool SendPacket(uint64 to, const uint8* data, uint32 size, int32, int32 channel) override {
        mSent.push_back({to, channel, std::vector<uint8>(data, data + size)});
        return true;
    }
    bool IsPacketAvailable(uint32& size, int32 channel) override {
        for (const Packet& p : mIncoming)
            if (p.channel == channel) {
                size = mReportedSize ? mReportedSize : uint32(p.bytes.size());
                return true;
            }
        return false;
    }
    bool ReadPacket(uint8* buffer, uint32 capacity, uint32& read, uint64& sender, int32 channel) override {
        for (auto it = mIncoming.begin(); it != mIncoming.end(); ++it) {
            if (it->channel != channel) continue;
            read = std::min<uint32>(capacity, uint32(it->bytes.size()));
            std::copy(it->bytes.begin(), it->bytes.begin() + read, buffer);
            sender = it->peer;
            mIncoming.erase(it);
            return true;
        }
        return false;
    }
    bool GetSessionState(uint64 peer, P2PSessionState& out) override {
        out.active = !mInactive.count(peer);
        out.remoteIp = 0x0A000005;  // 10.0.0.5
        out.remotePort = 4000;
        return true;
    }

    bool mAvailable = true;
    uint32 mReportedSize = 0;
    std::deque<Packet> mIncoming;
    std::vector<Packet> mSent;
    std::map<uint64, bool> mInactive;
};

class SteamDriver : public ::testing::Test {
protected:
    void SetUp() override {
        SteamNetDriver::ClearLoopbackSlots();
        P2PTransportSeam::Install(&mTransport);
        mHost.Open("0.0.0.0:27015", 0);
        mHost.AddHandler([this](const NetEvent& e) { mHostEvents.push_back(e.event); }, 0xFF, kNetAnyChannel);
    }
    void TearDown() override {
        P2PTransportSeam::Install(nullptr);
        SteamNetDriver::ClearLoopbackSlots();
    }
    // A datagram as a remote peer's connection layer would send it.
    static std::vector<uint8> RemoteDatagram() {
        MemoryWire wire;
        MemoryNetDriver peer(wire, "10.0.0.5:4000");
        peer.OpenClientSocket(0, 4000);
        const int32 id = peer.GetConnection("10.0.0.1:27015");
        peer.SetConnectionVerified(id);
        const uint8 hello = 7;
        peer.SendPacket(&hello, 1, id, NET_SEND_RELIABLE | NET_SEND_ORDERED, 2);
        peer.Update(0.01f);
        return peer.mSentDatagrams.at(0);
    }
    // Where a remote peer's packets come from: its session's address and its id.
    static NetAddress RemoteAddress() {
        NetAddress address;
        address.mAddress[0] = 10;
        address.mAddress[3] = 5;
        address.mPort = 4000;
        address.mSteamId = kRemoteUser;
        return address;
    }
    int Count(int32 event) const { return int(std::count(mHostEvents.begin(), mHostEvents.end(), event)); }

    FakeP2PTransport mTransport;
    SteamNetDriver mHost;
    std::vector<int32> mHostEvents;
};

TEST_F(SteamDriver, HostAndClientOfOneProcessMeetThroughTheLoopbackSlots) {
    SteamNetDriver client;
    ASSERT_TRUE(client.OpenClientSocket(0, 0));
    const int32 toHost = client.GetConnection("127.0.0.1:27015");
    ASSERT_GE(toHost, 0);
    client.SetConnectionVerified(toHost);
    const uint8 hello[] = {1, 2, 3};
    ASSERT_GE(client.SendPacket(hello, 3, toHost, NET_SEND_RELIABLE | NET_SEND_ORDERED, 2), 0);
    client.Update(0.01f);
    EXPECT_EQ(client.GetSendChannel(), 1);  // a client that never opened writes channel 1
    EXPECT_EQ(SteamNetDriver::GetLoopbackQueuedCount(1), 1u);
    EXPECT_TRUE(mTransport.mSent.empty());

    mHost.Update(0.01f);
    EXPECT_EQ(mHost.GetReceiveChannel(), 1);
    EXPECT_EQ(Count(NET_EVENT_MESSAGE), 1);
    NetAddress expected;
    expected.mAddress[0] = 127;
    expected.mAddress[3] = 1;
    expected.mPort = 27015;
    expected.mSteamId = kLocalUser;
    const int32 toClient = mHost.FindConnection(expected);
    ASSERT_GE(toClient, 0);
    EXPECT_TRUE(mHost.IsLocalConnection(toClient));

    // The answer goes back through channel 0.
    mHost.SetConnectionVerified(toClient);
    mHost.SendPacket(hello, 3, toClient, NET_SEND_RELIABLE | NET_SEND_ORDERED, 2);
    mHost.Update(0.01f);
    EXPECT_EQ(mHost.GetSendChannel(), 0);
    int clientMessages = 0;
    client.AddHandler([&](const NetEvent&) { ++clientMessages; }, NET_EVENT_MESSAGE, kNetAnyChannel);
    client.Update(0.01f);
    EXPECT_EQ(client.GetReceiveChannel(), 0);
    EXPECT_EQ(clientMessages, 1);
}

TEST_F(SteamDriver, RemotePacketsComeFromTheirSessionsAddress) {
    mTransport.mIncoming.push_back({kRemoteUser, 1, RemoteDatagram()});
    mHost.Update(0.01f);
    const int32 id = mHost.FindConnection(RemoteAddress());
    ASSERT_GE(id, 0);
    EXPECT_FALSE(mHost.IsLocalConnection(id));
    EXPECT_EQ(Count(NET_EVENT_MESSAGE), 1);

    // Sends to a remote peer go to the service on the host's channel.
    const uint8 reply = 9;
    mHost.SetConnectionVerified(id);
    mHost.SendPacket(&reply, 1, id, NET_SEND_RELIABLE, 2);
    mHost.Update(0.01f);
    ASSERT_FALSE(mTransport.mSent.empty());
    EXPECT_EQ(mTransport.mSent.back().peer, kRemoteUser);
    EXPECT_EQ(mTransport.mSent.back().channel, 0);
}

TEST_F(SteamDriver, APeerClosedMomentsAgoIsNotHeard) {
    mTransport.mIncoming.push_back({kRemoteUser, 1, RemoteDatagram()});
    mHost.Update(0.01f);
    ASSERT_EQ(Count(NET_EVENT_CONNECTED), 1);
    mHost.CloseConnection(mHost.FindConnection(RemoteAddress()), false);

    mHost.Update(1.0f);
    mTransport.mIncoming.push_back({kRemoteUser, 1, RemoteDatagram()});
    mHost.Update(0.01f);
    EXPECT_EQ(Count(NET_EVENT_CONNECTED), 1);

    mHost.Update(1.0f);
    mTransport.mIncoming.push_back({kRemoteUser, 1, RemoteDatagram()});
    mHost.Update(0.01f);
    EXPECT_EQ(Count(NET_EVENT_CONNECTED), 2);
}

TEST_F(SteamDriver, PacketsTheServiceShouldNotHaveAreDropped) {
    struct Case {
        const char* name;
        std::vector<uint8> bytes;
        bool inactive;
        uint32 reported;
    };
    const Case cases[] = {
        {"one byte", {0x01}, false, 0},
        {"over a datagram", std::vector<uint8>(1401, 0), false, 0},
        {"an inactive session", RemoteDatagram(), true, 0},
        {"a size no service has", RemoteDatagram(), true, 0xFFFFFFF0u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mTransport.mInactive.clear();
        if (c.inactive) mTransport.mInactive[kRemoteUser] = true;
        mTransport.mReportedSize = c.reported;
        mTransport.mIncoming.push_back({kRemoteUser, 1, c.bytes});
        EXPECT_TRUE(mHost.Receive(0));
        EXPECT_TRUE(mTransport.mIncoming.empty());
        EXPECT_EQ(mHost.GetConnectionCount(), 0u);
    }
}

TEST_F(SteamDriver, WithoutTheServiceNothingIsSentOrReceived) {
    P2PTransportSeam::Install(nullptr);
    NetAddress to;
    to.mSteamId = kRemoteUser;
    const uint8 byte = 1;
    EXPECT_EQ(mHost.SendTo(0, to, &byte, 1), 1);
    EXPECT_FALSE(mHost.Receive(0));
    NetAddress parsed;
    ASSERT_TRUE(mHost.ParseAddress("10.0.0.5:4000", parsed));
    EXPECT_EQ(parsed.mSteamId, 0u);  // nobody is logged on
}

}  // namespace
