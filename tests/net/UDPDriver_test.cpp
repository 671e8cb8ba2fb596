#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/Sockets.h"
#include "net/UDPDriver.h"

namespace {

struct Counter {
    int connected = 0;
    int messages = 0;
    NetAddress lastSource;
};

void Count(UDPDriver& driver, Counter& counter) {
    driver.AddHandler(
        [&driver, &counter](const NetEvent& e) {
            if (e.event == NET_EVENT_CONNECTED) ++counter.connected;
            if (e.event == NET_EVENT_MESSAGE) {
                ++counter.messages;
                counter.lastSource = driver.GetConnectionRecord(e.connection)->address;
            }
        },
        NET_EVENT_CONNECTED | NET_EVENT_MESSAGE, kNetAnyChannel);
}

// Updates the drivers until the condition holds, at most about two seconds.
template <class Condition>
bool Pump(std::initializer_list<UDPDriver*> drivers, Condition done) {
    for (int i = 0; i < 200 && !done(); ++i) {
        for (UDPDriver* d : drivers) {
            WaitReadable(d->GetSocket(), 10);
            d->Update(0.01f);
        }
    }
    return done();
}

uint16 PortOf(const String& text) {
    NetAddress address;
    address.Parse(text.CStr(), NetAddressLookup::kNoNameLookup);
    return address.mPort;
}

class LocalBindingScope {
public:
    explicit LocalBindingScope(bool on) : mBefore(gEnableLocalBinding.Get()) { gEnableLocalBinding.Set(on); }
    ~LocalBindingScope() { gEnableLocalBinding.Set(mBefore); }

private:
    bool mBefore;
};

struct Exchange {
    UDPDriver server, client;
    Counter serverSeen, clientSeen;
    int32 toServer = -1;

    void Start() {
        ASSERT_TRUE(server.Open("127.0.0.1", 0));
        ASSERT_TRUE(client.OpenClientSocket(0, 0));
        Count(server, serverSeen);
        Count(client, clientSeen);
        std::string address = "127.0.0.1:" + std::to_string(PortOf(server.GetAddress()));
        toServer = client.GetConnection(address.c_str());
        ASSERT_GE(toServer, 0);
        client.SetConnectionVerified(toServer);
    }
    void SendOne() {
        const uint8 payload[] = {1, 2, 3, 4};
        client.SendPacket(payload, 4, toServer, NET_SEND_RELIABLE | NET_SEND_ORDERED, 2);
    }
};

TEST(UDPDriverLocal, DriversOfOneProcessExchangeInMemory) {
    LocalBindingScope binding(true);
    Exchange x;
    x.Start();
    x.SendOne();
    ASSERT_TRUE(Pump({&x.client, &x.server}, [&] { return x.serverSeen.messages == 1; }));
    EXPECT_TRUE(x.serverSeen.lastSource.IsLoopback());
    EXPECT_EQ(x.serverSeen.lastSource.mPort, PortOf(x.client.GetAddress()));
    EXPECT_TRUE(x.client.IsLocalConnection(x.toServer));
    // The server's acknowledgement comes back in memory too.
    ASSERT_TRUE(Pump({&x.client, &x.server}, [&] { return x.client.GetConnectionRecord(x.toServer)->unacked.empty(); }));
    EXPECT_EQ(x.client.GetSystemSendCount(), 0u);
    EXPECT_EQ(x.server.GetSystemSendCount(), 0u);
}

TEST(UDPDriverLocal, WithoutLocalBindingTheSystemCarriesTheDatagrams) {
    LocalBindingScope binding(false);
    Exchange x;
    x.Start();
    x.SendOne();
    ASSERT_TRUE(Pump({&x.client, &x.server}, [&] { return x.serverSeen.messages == 1; }));
    EXPECT_GE(x.client.GetSystemSendCount(), 1u);
    EXPECT_FALSE(x.client.IsLocalConnection(x.toServer));
    EXPECT_FALSE(x.server.IsLocalConnection(x.server.FindConnection(x.serverSeen.lastSource)));
}

TEST(UDPDriverLocal, PeerOnLoopbackOfAnotherProcessIsNotLocal) {
    LocalBindingScope binding(true);
    UDPDriver server;
    ASSERT_TRUE(server.Open("127.0.0.1", 0));
    // A plain socket stands for another process: its port is in no table.
    const SocketHandle other = OpenUdpSocket();
    ASSERT_TRUE(BindSocket(other, SocketAddressV4{{127, 0, 0, 1}, 0}));
    SocketAddressV4 otherAddress;
    GetSocketAddress(other, otherAddress);
    NetAddress peer;
    peer.FromSockaddr(otherAddress);
    const int32 id = server.FindOrCreateConnection(peer);
    EXPECT_FALSE(server.IsLocalConnection(id));
    CloseSocketHandle(other);
}

TEST(UDPDriverOpen, TakenPortMovesToTheNextFree) {
    LocalBindingScope binding(true);
    const SocketHandle holder = OpenUdpSocket();
    ASSERT_TRUE(BindSocket(holder, SocketAddressV4{{127, 0, 0, 1}, 0}));
    SocketAddressV4 held;
    ASSERT_TRUE(GetSocketAddress(holder, held));
    if (held.port > 0xFFFF - 17) GTEST_SKIP() << "port too close to the top";
    UDPDriver driver;
    const std::string text = "127.0.0.1:" + std::to_string(held.port);
    ASSERT_TRUE(driver.Open(text.c_str(), 0));
    const uint16 port = PortOf(driver.GetAddress());
    EXPECT_GT(port, held.port);
    EXPECT_LE(port, held.port + 16);
    SocketAddressV4 actual;
    ASSERT_TRUE(GetSocketAddress(driver.GetSocket(), actual));
    EXPECT_EQ(actual.port, port);
    EXPECT_STREQ(driver.GetAddress().CStr(), ("127.0.0.1:" + std::to_string(port)).c_str());
    CloseSocketHandle(holder);
}

// Raw datagrams from plain sockets to a listening driver.
class RawToDriver : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(mServer.Open("127.0.0.1", 0));
        Count(mServer, mSeen);
        mTarget = SocketAddressV4{{127, 0, 0, 1}, PortOf(mServer.GetAddress())};
    }
    void SendFrom(uint8 lastByte, const std::vector<uint8>& bytes) {
        const SocketHandle s = OpenUdpSocket();
        ASSERT_TRUE(BindSocket(s, SocketAddressV4{{127, 0, 0, lastByte}, 0}));
        ASSERT_EQ(SendDatagram(s, bytes.data(), uint32(bytes.size()), mTarget), int32(bytes.size()));
        CloseSocketHandle(s);
    }
    LocalBindingScope mBinding{false};
    UDPDriver mServer;
    Counter mSeen;
    SocketAddressV4 mTarget;
    const std::vector<uint8> mMessage{0x01, 0x00, 0x08 | 0xC0, 0xC0, 0x55};  // seq 1, one 1-byte message
};

TEST_F(RawToDriver, LoopbackOnlyIgnoresOtherHosts) {
    mServer.mLoopbackOnly = true;
    SendFrom(2, {0x01, 0x00, 0x08, 0xC0, 0x55});
    SendFrom(1, {0x01, 0x00, 0x08, 0xC0, 0x55});
    ASSERT_TRUE(Pump({&mServer}, [&] { return mSeen.messages == 1; }));
    EXPECT_EQ(mSeen.connected, 1);
    EXPECT_TRUE(mSeen.lastSource.IsLoopback());
}

TEST_F(RawToDriver, ShortAndOversizedDatagramsAreDropped) {
    SendFrom(1, {0x01});
    SendFrom(1, std::vector<uint8>(2000, 0xC0));
    SendFrom(1, {0x01, 0x00, 0x08, 0xC0, 0x55});
    ASSERT_TRUE(Pump({&mServer}, [&] { return mSeen.messages == 1; }));
    EXPECT_EQ(mSeen.connected, 1);
    EXPECT_EQ(mServer.mError, 0);
}

TEST(UDPDriverOpen, ClosedSocketFailsTheUpdate) {
    UDPDriver driver;
    EXPECT_FALSE(driver.Update(0.01f));  // never opened
    ASSERT_TRUE(driver.Open("127.0.0.1", 0));
    EXPECT_TRUE(driver.Update(0.01f));
    CloseSocketHandle(driver.GetSocket());
    EXPECT_FALSE(driver.Update(0.01f));
}

}  // namespace
