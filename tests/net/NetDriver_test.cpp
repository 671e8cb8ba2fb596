#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/Log.h"
#include "support/MemoryNetDriver.h"

namespace {

struct Seen {
    int32 event, connection, sequence, channel;
    std::vector<uint8> bytes;
};

// A server and a client driver on one in-memory wire; time is only what the
// tests pass to Update.
class DriverPair : public ::testing::Test {
protected:
    DriverPair() : mServer(mWire, "10.0.0.1:5000"), mClient(mWire, "10.0.0.2:6000") {}
    void SetUp() override {
        mServer.Open("10.0.0.1:5000", 0);
        mClient.OpenClientSocket(0, 6000);
        Record(mServer, mServerSeen);
        Record(mClient, mClientSeen);
        mToServer = mClient.GetConnection("10.0.0.1:5000");
        ASSERT_GE(mToServer, 0);
        mClient.SetConnectionVerified(mToServer);
    }
    static void Record(NetDriverImpl& driver, std::vector<Seen>& seen) {
        driver.AddHandler(
            [&seen](const NetEvent& e) {
                seen.push_back(Seen{e.event, e.connection, e.sequence, e.channel, std::vector<uint8>(e.data, e.data + e.size)});
            },
            0xFF, kNetAnyChannel);
    }
    // Runs both drivers for a number of frames of dt seconds.
    void Run(int frames = 1, float dt = 0.01f) {
        for (int i = 0; i < frames; ++i) {
            mClient.Update(dt);
            mServer.Update(dt);
        }
    }
    int32 ServerSideId() { return mServer.FindConnection(mClient.Own()); }
    static std::vector<Seen> Events(const std::vector<Seen>& seen, int32 event) {
        std::vector<Seen> out;
        for (const Seen& s : seen)
            if (s.event == event) out.push_back(s);
        return out;
    }

    MemoryWire mWire;
    MemoryNetDriver mServer, mClient;
    std::vector<Seen> mServerSeen, mClientSeen;
    int32 mToServer = -1;
};

std::vector<uint8> Payload(uint32 size, uint8 seed = 1) {
    std::vector<uint8> bytes(size);
    for (uint32 i = 0; i < size; ++i) bytes[i] = uint8(seed + i * 7);
    return bytes;
}

uint16 SequenceOf(const std::vector<uint8>& datagram) { return uint16(datagram[0] | (datagram[1] << 8)); }

TEST_F(DriverPair, DatagramSequencesStartNearTheWrap) {
    const std::vector<uint8> payload = Payload(10);
    for (int i = 0; i < 12; ++i) {
        mClient.SendPacket(payload.data(), 10, mToServer, 0, 3);
        mClient.Update(0.01f);
    }
    ASSERT_GE(mClient.mSentDatagrams.size(), 12u);
    EXPECT_EQ(SequenceOf(mClient.mSentDatagrams[0]), 32757);
    EXPECT_EQ(SequenceOf(mClient.mSentDatagrams[10]), 32767);
    EXPECT_EQ(SequenceOf(mClient.mSentDatagrams[11]), 0);
    mServer.Update(0.01f);
    EXPECT_EQ(Events(mServerSeen, NET_EVENT_MESSAGE).size(), 12u);
    // The first datagram from a new address connects before its messages.
    ASSERT_FALSE(mServerSeen.empty());
    EXPECT_EQ(mServerSeen[0].event, NET_EVENT_CONNECTED);
}

TEST_F(DriverPair, PayloadsOverOneDatagramAreSplitAndReassembled) {
    const std::vector<uint8> fits = Payload(1394, 3);
    const std::vector<uint8> split = Payload(1395, 5);
    mClient.SendPacket(fits.data(), 1394, mToServer, NET_SEND_RELIABLE, 2);
    Run();
    mServer.SetConnectionVerified(ServerSideId());
    ASSERT_EQ(mClient.mSentDatagrams.size(), 1u);
    EXPECT_EQ(mClient.mSentDatagrams[0].size(), 2u + 2u + 1394u);
    mClient.mSentDatagrams.clear();

    mClient.SendPacket(split.data(), 1395, mToServer, NET_SEND_RELIABLE, 2);
    Run(3);
    const auto messages = Events(mServerSeen, NET_EVENT_MESSAGE);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].bytes, fits);
    EXPECT_EQ(messages[1].bytes, split);
    EXPECT_EQ(messages[1].channel, 2);
    // Header (12), 1392 and 3 bytes, each an ordered fragment on channel 3.
    EXPECT_GE(mClient.mSentDatagrams.size(), 2u);
}

TEST_F(DriverPair, UnverifiedPeersCannotSendSplitPayloadsOrAmplify) {
    const std::vector<uint8> big = Payload(3000);
    const std::vector<uint8> small = Payload(4);
    mClient.SendPacket(small.data(), 4, mToServer, NET_SEND_RELIABLE, 2);
    Run();
    const int32 id = ServerSideId();
    ASSERT_GE(id, 0);
    EXPECT_EQ(mServer.SendPacket(big.data(), 3000, id, NET_SEND_RELIABLE, 3), -1);
    // A large reply to an unverified peer waits: it got 10 bytes from it.
    const std::vector<uint8> reply = Payload(1000);
    mServer.SendPacket(reply.data(), 1000, id, 0, 3);
    Run(5);
    const NetConnection* record = mServer.GetConnectionRecord(id);
    ASSERT_NE(record, nullptr);
    EXPECT_LE(record->bytesSent, record->bytesReceived);
    EXPECT_TRUE(Events(mClientSeen, NET_EVENT_MESSAGE).empty());
    mServer.SetConnectionVerified(id);
    Run(2);
    EXPECT_EQ(Events(mClientSeen, NET_EVENT_MESSAGE).size(), 1u);
}

// Builds a datagram by hand: sequence, then entries.
struct DatagramBuilder {
    std::vector<uint8> bytes;
    explicit DatagramBuilder(uint16 sequence) { Word(sequence); }
    DatagramBuilder& Word(uint16 w) {
        bytes.push_back(uint8(w));
        bytes.push_back(uint8(w >> 8));
        return *this;
    }
    DatagramBuilder& Ordered(uint16 q, uint8 value, int32 channel = 2) {
        Word(uint16((channel << 14) | (1 << 3) | NET_SEND_RELIABLE | NET_SEND_ORDERED));
        Word(q);
        bytes.push_back(value);
        return *this;
    }
    DatagramBuilder& Ack(uint16 s) { return Word(s & 0x7FFF); }
};

TEST_F(DriverPair, OrderedMessagesWaitForTheirTurnOnce) {
    const NetAddress peer = mClient.Own();
    const uint16 e = kNetFirstSequence;
    mServer.OnDatagram(peer, DatagramBuilder(100).Ordered(uint16(e + 2), 5).bytes.data(), 7);
    EXPECT_TRUE(Events(mServerSeen, NET_EVENT_MESSAGE).empty());
    mServer.OnDatagram(peer, DatagramBuilder(101).Ordered(e, 3).bytes.data(), 7);
    mServer.OnDatagram(peer, DatagramBuilder(102).Ordered(uint16(e + 1), 4).bytes.data(), 7);
    mServer.OnDatagram(peer, DatagramBuilder(103).Ordered(uint16(e + 1), 4).bytes.data(), 7);
    mServer.OnDatagram(peer, DatagramBuilder(104).Ordered(uint16(e + 2), 5).bytes.data(), 7);
    const auto messages = Events(mServerSeen, NET_EVENT_MESSAGE);
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0].bytes[0], 3);
    EXPECT_EQ(messages[1].bytes[0], 4);
    EXPECT_EQ(messages[2].bytes[0], 5);
    EXPECT_EQ(messages[2].sequence, 0);  // released from the queue
}

TEST_F(DriverPair, AckAfterAGapLosesAndResendsTheGap) {
    const std::vector<uint8> payload = Payload(8);
    std::vector<int32> sequences;
    for (int i = 0; i < 4; ++i) {
        sequences.push_back(mClient.SendPacket(payload.data(), 8, mToServer, NET_SEND_RELIABLE, 2));
        mClient.Update(0.01f);
    }
    mWire.mInFlight.clear();  // the server hears nothing of these
    // Acknowledge the first, then the fourth: the second and third are lost.
    const NetAddress server = mServer.Own();
    mClient.OnDatagram(server, DatagramBuilder(50).Ack(uint16(sequences[0])).Ack(uint16(sequences[3])).bytes.data(), 6);
    const auto lost = Events(mClientSeen, NET_EVENT_LOST);
    ASSERT_EQ(lost.size(), 2u);
    EXPECT_EQ(lost[0].sequence, sequences[1]);
    EXPECT_EQ(lost[1].sequence, sequences[2]);
    const NetConnection* c = mClient.GetConnectionRecord(mToServer);
    EXPECT_EQ(c->lastConfirmed, sequences[3]);
    EXPECT_EQ(c->unacked.size(), 2u);  // the two resent messages
    EXPECT_EQ(c->lost, 2u);

    // A far-ahead acknowledgement changes nothing.
    mClient.OnDatagram(server, DatagramBuilder(51).Ack(uint16(c->lastConfirmed + 9000)).bytes.data(), 4);
    EXPECT_EQ(Events(mClientSeen, NET_EVENT_LOST).size(), 2u);
    EXPECT_EQ(c->lastConfirmed, sequences[3]);
    // A late one (behind the confirmed sequence) does not move it back.
    mClient.OnDatagram(server, DatagramBuilder(52).Ack(uint16(sequences[0])).bytes.data(), 4);
    EXPECT_EQ(c->lastConfirmed, sequences[3]);

    Run(3);
    EXPECT_EQ(Events(mServerSeen, NET_EVENT_MESSAGE).size(), 2u);
}

TEST_F(DriverPair, ResendsAfterTheTimeoutAndBacksOff) {
    const std::vector<uint8> payload = Payload(8);
    mWire.mDrop = [](const MemoryDatagram&) { return true; };
    mClient.SendPacket(payload.data(), 8, mToServer, NET_SEND_RELIABLE, 2);
    mClient.Update(0.01f);
    const size_t first = mClient.mSentDatagrams.size();
    mClient.Update(1.9f);
    EXPECT_EQ(mClient.mSentDatagrams.size(), first);
    mClient.Update(0.2f);
    EXPECT_EQ(mClient.mSentDatagrams.size(), first + 1);
    EXPECT_FLOAT_EQ(mClient.GetConnectionRecord(mToServer)->backoff, 1.25f);
    EXPECT_EQ(mClient.GetConnectionStatus(mToServer), kNetStatusNoResponse);
}

// A verified peer times out after four seconds of silence, one that has not
// been verified after two (times the multiplier either way).
TEST_F(DriverPair, SilentPeerTimesOutAfterFourSecondsTimesTheMultiplier) {
    const std::vector<uint8> payload = Payload(8);
    const struct {
        float multiplier;
        bool verified;
        int steps;  // tenths of a second it stays
    } cases[] = {{1.0f, true, 39}, {2.0f, true, 79}, {1.0f, false, 19}, {2.0f, false, 39}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.multiplier << (c.verified ? " verified" : " unverified"));
        gNetTimeOutMultiplier.Set(c.multiplier);
        MemoryWire wire;
        MemoryNetDriver server(wire, "10.0.0.1:5000");
        server.Open("", 0);
        server.OnDatagram(mClient.Own(), DatagramBuilder(7).Ordered(kNetFirstSequence, 1).bytes.data(), 7);
        const int32 id = server.FindConnection(mClient.Own());
        ASSERT_GE(id, 0);
        if (c.verified) server.SetConnectionVerified(id);
        for (int i = 0; i < c.steps; ++i) server.Update(0.1f);
        EXPECT_EQ(server.GetConnectionStatus(id), kNetStatusGood);
        for (int i = 0; i < 3; ++i) server.Update(0.1f);
        EXPECT_EQ(server.GetConnectionStatus(id), kNetStatusDead);
    }
    gNetTimeOutMultiplier.Set(1.0f);
}

TEST_F(DriverPair, LingeringAddressIsRefusedThenReconnectsUnderItsId) {
    const std::vector<uint8> payload = Payload(8);
    mClient.SetConnectionTimeout(mToServer, 100.0f);  // the client keeps talking
    mClient.SendPacket(payload.data(), 8, mToServer, 0, 3);
    Run();
    const int32 id = ServerSideId();
    mServer.CloseConnection(id, true);
    EXPECT_EQ(mServer.GetConnectionStatus(id), kNetStatusDead);
    const size_t connects = Events(mServerSeen, NET_EVENT_CONNECTED).size();
    const size_t messages = Events(mServerSeen, NET_EVENT_MESSAGE).size();
    for (int i = 0; i < 99; ++i) {
        mClient.SendPacket(payload.data(), 8, mToServer, 0, 3);
        Run(1, 0.1f);
    }
    EXPECT_EQ(Events(mServerSeen, NET_EVENT_MESSAGE).size(), messages);
    Run(2, 0.1f);
    mClient.SendPacket(payload.data(), 8, mToServer, 0, 3);
    Run();
    EXPECT_EQ(ServerSideId(), id);
    EXPECT_EQ(Events(mServerSeen, NET_EVENT_CONNECTED).size(), connects + 1);
    EXPECT_EQ(Events(mServerSeen, NET_EVENT_MESSAGE).size(), messages + 1);
}

TEST_F(DriverPair, AckOnlyDatagramsAreNotAcknowledged) {
    const std::vector<uint8> payload = Payload(8);
    mClient.SendPacket(payload.data(), 8, mToServer, NET_SEND_RELIABLE, 2);
    Run(4);
    // The server answered with one acknowledgement; the client did not
    // acknowledge that datagram.
    EXPECT_EQ(mServer.mSentDatagrams.size(), 1u);
    EXPECT_EQ(mServer.mSentDatagrams[0].size(), 4u);
    EXPECT_EQ(mClient.mSentDatagrams.size(), 1u);
    EXPECT_TRUE(mClient.GetConnectionRecord(mToServer)->unacked.empty());
    EXPECT_EQ(Events(mClientSeen, NET_EVENT_DELIVERED).size(), 1u);
}

TEST_F(DriverPair, MalformedDatagramsStopAtTheirEnd) {
    const NetAddress peer = mClient.Own();
    const uint8 one[] = {0x01};
    mServer.OnDatagram(peer, one, 1);
    // A message header announcing 20 bytes with 3 present.
    DatagramBuilder truncated(9);
    truncated.Word(uint16((3 << 14) | (20 << 3))).Word(0x0101);
    truncated.bytes.push_back(1);
    mServer.OnDatagram(peer, truncated.bytes.data(), uint32(truncated.bytes.size()));
    EXPECT_TRUE(Events(mServerSeen, NET_EVENT_MESSAGE).empty());
    Run();
    EXPECT_TRUE(mServer.mSentDatagrams.empty());  // nothing to acknowledge
}

TEST_F(DriverPair, HostileSplitPayloadsAndQueueFloodsClose) {
    const NetAddress peer = mClient.Own();
    struct Case {
        const char* name;
        int32 channel;
        int32 total;
        uint32 headerSize;
    };
    const Case cases[] = {{"channel 1", 1, 2000, 12}, {"too long", 3, int32(kNetMaxSplitPayload) + 1, 12},
                          {"short header", 3, 2000, 11}, {"negative", 3, -5, 12}};
    uint16 sequence = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryWire wire;
        MemoryNetDriver server(wire, "10.0.0.1:5000");
        server.Open("", 0);
        const int32 id = server.FindOrCreateConnection(peer);
        server.SetConnectionVerified(id);
        DatagramBuilder d(sequence++);
        d.Word(uint16((3 << 14) | (c.headerSize << 3) | 7)).Word(kNetFirstSequence);
        std::vector<uint8> header(c.headerSize, 0);
        for (int i = 0; i < 4; ++i) {
            header[4 + i] = uint8(uint32(c.channel) >> (8 * i));
            if (8 + i < int(c.headerSize)) header[8 + i] = uint8(uint32(c.total) >> (8 * i));
        }
        d.bytes.insert(d.bytes.end(), header.begin(), header.end());
        server.OnDatagram(peer, d.bytes.data(), uint32(d.bytes.size()));
        EXPECT_EQ(server.GetConnectionStatus(id), kNetStatusDead);
    }

    // Ordered messages far ahead fill the receive queue: the connection closes.
    MemoryWire wire;
    MemoryNetDriver server(wire, "10.0.0.1:5000");
    server.Open("", 0);
    for (uint32 i = 0; i <= kNetMaxReceiveQueue; ++i)
        server.OnDatagram(peer, DatagramBuilder(uint16(i)).Ordered(uint16(kNetFirstSequence + 1 + i), 1).bytes.data(), 7);
    EXPECT_EQ(server.GetConnectionStatus(server.FindConnection(peer)), kNetStatusDead);
}

// Peers that never answered the challenge (one datagram each from many
// ports, kept alive by a trickle) never keep a new peer out: the oldest of
// them gives up its record. Verified peers keep theirs; a table full of
// them refuses new addresses and says so once, with the count, when a
// record comes free.
TEST(NetDriverAttack, UnverifiedPeersNeverCrowdOutANewOne) {
    MemoryWire wire;
    MemoryNetDriver server(wire, "10.0.0.1:5000");
    server.Open("", 0);
    const std::vector<uint8> datagram = {0x01, 0x00};
    auto peerOnPort = [](uint16 port) {
        NetAddress address;
        address.Parse("127.0.0.1:1", NetAddressLookup::kNoNameLookup);
        address.mPort = port;
        return address;
    };
    // 70 silent ports, each sending again within its time-out.
    for (int round = 0; round < 3; ++round) {
        for (uint16 port = 20000; port < 20070; ++port)
            server.OnDatagram(peerOnPort(port), datagram.data(), uint32(datagram.size()));
        server.Update(0.5f);
    }
    EXPECT_EQ(server.GetConnectionCount(), kNetMaxConnections);
    const NetAddress player = peerOnPort(30000);
    server.OnDatagram(player, datagram.data(), uint32(datagram.size()));
    const int32 playerId = server.FindConnection(player);
    ASSERT_GE(playerId, 0) << "a new peer gets a record";
    EXPECT_EQ(server.GetConnectionStatus(playerId), kNetStatusGood);
    server.SetConnectionVerified(playerId);
    // The trickle goes on; the verified player keeps its record throughout.
    for (int round = 0; round < 4; ++round) {
        for (uint16 port = 20000; port < 20070; ++port)
            server.OnDatagram(peerOnPort(port), datagram.data(), uint32(datagram.size()));
        server.OnDatagram(player, datagram.data(), uint32(datagram.size()));
        server.Update(0.5f);
    }
    EXPECT_EQ(server.FindConnection(player), playerId);
    EXPECT_EQ(server.GetConnectionStatus(playerId), kNetStatusGood);

    // Every record verified: new addresses are refused, said once.
    for (uint16 port = 20000; port < 20070; ++port) {
        const int32 id = server.FindConnection(peerOnPort(port));
        if (id >= 0 && server.GetConnectionStatus(id) != kNetStatusDead) server.SetConnectionVerified(id);
    }
    LogCaptureList log;
    {
        ScopedLogCapture capture(&log);
        for (uint16 port = 40000; port < 40010; ++port)
            server.OnDatagram(peerOnPort(port), datagram.data(), uint32(datagram.size()));
    }
    EXPECT_LT(server.FindConnection(peerOnPort(40000)), 0);
    ASSERT_EQ(log.Count(), 1u);
    EXPECT_NE(std::string(log[0].CStr()).find("connection records are held by verified peers"), std::string::npos)
        << log[0].CStr();
    // A record comes free (its peer falls silent): the next new peer takes it.
    for (int i = 0; i < 45; ++i) {
        server.OnDatagram(player, datagram.data(), uint32(datagram.size()));
        server.Update(0.1f);
    }
    const NetAddress late = peerOnPort(40100);
    server.OnDatagram(late, datagram.data(), uint32(datagram.size()));
    EXPECT_GE(server.FindConnection(late), 0);
    EXPECT_EQ(server.FindConnection(player), playerId);
}

TEST(NetDriverAttack, SpoofedSourcesKeepRecordsAndRepliesBounded) {
    MemoryWire wire;
    MemoryNetDriver server(wire, "10.0.0.1:5000");
    server.Open("", 0);
    std::vector<uint8> datagram = DatagramBuilder(1).Ordered(kNetFirstSequence, 1).bytes;
    for (uint32 i = 0; i < 10000; ++i) {
        NetAddress spoofed;
        spoofed.mAddress[0] = 20;
        spoofed.mAddress[1] = uint8(i >> 8);
        spoofed.mAddress[2] = uint8(i);
        spoofed.mAddress[3] = 1;
        spoofed.mPort = 1000;
        server.OnDatagram(spoofed, datagram.data(), uint32(datagram.size()));
        if (i % 1000 == 0) server.Update(0.01f);
    }
    server.Update(0.01f);
    EXPECT_LE(server.GetConnectionCount(), kNetMaxConnections);
    // Only acknowledgements went out, each no larger than what came in (each
    // new source takes the record of the oldest unverified one, so each may
    // get one): never more bytes out than in.
    EXPECT_LE(wire.mBytes, uint64(10000) * datagram.size());
    for (size_t i = 0; i < server.mSentDatagrams.size(); ++i) EXPECT_LE(server.mSentDatagrams[i].size(), datagram.size());
    // After the time-out the records are reusable by new addresses, under new ids.
    for (int i = 0; i < 50; ++i) server.Update(0.1f);
    NetAddress late;
    late.Parse("30.0.0.1:1", NetAddressLookup::kNoNameLookup);
    server.OnDatagram(late, datagram.data(), uint32(datagram.size()));
    const int32 id = server.FindConnection(late);
    EXPECT_GE(id, int32(kNetMaxConnections));
}

}  // namespace

namespace {

TEST_F(DriverPair, UnacknowledgedUnreliableDatagramsAreReportedLost) {
    const std::vector<uint8> payload = Payload(8);
    mWire.mDrop = [](const MemoryDatagram&) { return true; };
    const int32 a = mClient.SendPacket(payload.data(), 8, mToServer, 0, 3);
    mClient.Update(0.01f);
    const int32 b = mClient.SendPacket(payload.data(), 8, mToServer, 0, 3);
    mClient.Update(0.01f);
    EXPECT_EQ(mClient.GetUnackedCount(), 2);
    mClient.Update(1.9f);
    EXPECT_TRUE(Events(mClientSeen, NET_EVENT_LOST).empty());
    mClient.Update(0.2f);
    const auto lost = Events(mClientSeen, NET_EVENT_LOST);
    ASSERT_EQ(lost.size(), 2u);
    EXPECT_EQ(lost[0].sequence, a);
    EXPECT_EQ(lost[1].sequence, b);
    EXPECT_EQ(mClient.GetUnackedCount(), 0);
}

}  // namespace
