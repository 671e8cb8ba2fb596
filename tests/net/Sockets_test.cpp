#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "net/Sockets.h"

namespace {

const SocketAddressV4 kLoopbackAny{{127, 0, 0, 1}, 0};

// Two UDP sockets bound to 127.0.0.1 on ports the system picks.
class SocketPair : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(InitSockets());
        mA = OpenUdpSocket();
        mB = OpenUdpSocket();
        ASSERT_NE(mA, kInvalidSocket);
        ASSERT_NE(mB, kInvalidSocket);
        ASSERT_TRUE(BindSocket(mA, kLoopbackAny));
        ASSERT_TRUE(BindSocket(mB, kLoopbackAny));
        ASSERT_TRUE(GetSocketAddress(mB, mAddressB));
    }
    void TearDown() override {
        if (mA != kInvalidSocket) CloseSocketHandle(mA);
        if (mB != kInvalidSocket) CloseSocketHandle(mB);
        ShutdownSockets();
    }
    SocketHandle mA = kInvalidSocket, mB = kInvalidSocket;
    SocketAddressV4 mAddressB;
};

TEST_F(SocketPair, DatagramsArriveWithTheSender) {
    EXPECT_EQ(mAddressB.bytes[0], 127);
    EXPECT_NE(mAddressB.port, 0);
    const uint8 payload[] = {1, 2, 3};
    ASSERT_EQ(SendDatagram(mA, payload, 3, mAddressB), 3);
    ASSERT_TRUE(WaitReadable(mB, 2000));
    uint8 buffer[16];
    uint32 size = 0;
    SocketAddressV4 from;
    ASSERT_EQ(ReceiveDatagram(mB, buffer, sizeof(buffer), size, from), ReceiveResult::kReceived);
    EXPECT_EQ(size, 3u);
    EXPECT_EQ(std::memcmp(buffer, payload, 3), 0);
    SocketAddressV4 addressA;
    ASSERT_TRUE(GetSocketAddress(mA, addressA));
    EXPECT_EQ(from.port, addressA.port);
    EXPECT_EQ(std::memcmp(from.bytes, addressA.bytes, 4), 0);
}

TEST_F(SocketPair, NothingWaitingWouldBlock) {
    uint8 buffer[16];
    uint32 size = 7;
    SocketAddressV4 from;
    EXPECT_FALSE(WaitReadable(mB, 0));
    EXPECT_EQ(ReceiveDatagram(mB, buffer, sizeof(buffer), size, from), ReceiveResult::kNothing);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(ClassifySocketError(GetSocketError()), SocketErrorKind::kWouldBlock);
}

TEST_F(SocketPair, OversizedDatagramIsDroppedAndReadingGoesOn) {
    std::vector<uint8> big(600, 0xEE);
    const uint8 small[] = {9};
    ASSERT_EQ(SendDatagram(mA, big.data(), uint32(big.size()), mAddressB), 600);
    ASSERT_EQ(SendDatagram(mA, small, 1, mAddressB), 1);
    uint8 buffer[512];
    uint32 size = 0;
    SocketAddressV4 from;
    ASSERT_TRUE(WaitReadable(mB, 2000));
    EXPECT_EQ(ReceiveDatagram(mB, buffer, sizeof(buffer), size, from), ReceiveResult::kOversized);
    EXPECT_EQ(size, 0u);
    ASSERT_TRUE(WaitReadable(mB, 2000));
    EXPECT_EQ(ReceiveDatagram(mB, buffer, sizeof(buffer), size, from), ReceiveResult::kReceived);
    EXPECT_EQ(size, 1u);
    EXPECT_EQ(buffer[0], 9);
}

TEST_F(SocketPair, TakenPortCannotBeBoundAgain) {
    const SocketHandle third = OpenUdpSocket();
    ASSERT_NE(third, kInvalidSocket);
    EXPECT_FALSE(BindSocket(third, mAddressB));
    EXPECT_EQ(GetSocketError(), EADDRINUSE);
    EXPECT_EQ(ClassifySocketError(GetSocketError()), SocketErrorKind::kOther);
    EXPECT_EQ(CloseSocketHandle(third), 0);
}

TEST(SocketErrors, ConditionsAreClassified) {
    const std::pair<int32, SocketErrorKind> cases[] = {
        {0, SocketErrorKind::kNone},
        {EAGAIN, SocketErrorKind::kWouldBlock},
        {EWOULDBLOCK, SocketErrorKind::kWouldBlock},
        {EBADF, SocketErrorKind::kBadSocket},
        {ENOTSOCK, SocketErrorKind::kBadSocket},
        {EINVAL, SocketErrorKind::kInvalidArgument},
        {EADDRNOTAVAIL, SocketErrorKind::kInvalidArgument},
        {ECONNREFUSED, SocketErrorKind::kOther},
    };
    for (auto [code, kind] : cases) EXPECT_EQ(ClassifySocketError(code), kind) << code;
    EXPECT_STREQ(GetSocketErrorText(EBADF), "WSA error code not listed here.");
    const String text = DescribeSocketError(EBADF);
    EXPECT_NE(std::strstr(text.CStr(), "WSA error code not listed here."), nullptr);
    EXPECT_NE(std::strstr(text.CStr(), std::strerror(EBADF)), nullptr);
}

TEST(SocketErrors, OperationsOnBadHandlesAndForeignAddresses) {
    EXPECT_LT(SetSocketNonBlocking(-5), 0);
    EXPECT_EQ(ClassifySocketError(GetSocketError()), SocketErrorKind::kBadSocket);
    uint8 buffer[4];
    uint32 size = 0;
    SocketAddressV4 from;
    EXPECT_EQ(ReceiveDatagram(-5, buffer, 4, size, from), ReceiveResult::kFailed);
    EXPECT_EQ(ClassifySocketError(GetSocketError()), SocketErrorKind::kBadSocket);

    // An address of no interface of this machine (documentation range).
    const SocketHandle socket = OpenUdpSocket();
    ASSERT_NE(socket, kInvalidSocket);
    EXPECT_FALSE(BindSocket(socket, SocketAddressV4{{192, 0, 2, 1}, 0}));
    EXPECT_EQ(ClassifySocketError(GetSocketError()), SocketErrorKind::kInvalidArgument);
    EXPECT_EQ(SetSocketNonBlocking(socket), 0);
    CloseSocketHandle(socket);
}

TEST(SocketAddresses, DottedTextAndHostNames) {
    uint8 bytes[4] = {};
    ASSERT_TRUE(ParseIPv4("255.255.255.255", bytes));
    EXPECT_EQ(bytes[0], 255);
    EXPECT_EQ(bytes[3], 255);
    ASSERT_TRUE(ParseIPv4("10.0.0.2", bytes));
    EXPECT_EQ(bytes[0], 10);
    EXPECT_EQ(bytes[3], 2);
    for (const char* bad : std::initializer_list<const char*>{"", "10.0.0", "10.0.0.256", "1.2.3.4.5", "localhost", " 10.0.0.1", nullptr})
        EXPECT_FALSE(ParseIPv4(bad, bytes)) << (bad ? bad : "null");

    ASSERT_TRUE(ResolveHostIPv4("localhost", bytes));
    EXPECT_EQ(bytes[0], 127);
    for (const char* bad : {"", "-x", "a b", "host/../x", "a%b"}) EXPECT_FALSE(ResolveHostIPv4(bad, bytes)) << bad;
    String name;
    EXPECT_TRUE(GetLocalHostName(name));
    EXPECT_FALSE(name.IsEmpty());
}

}  // namespace
