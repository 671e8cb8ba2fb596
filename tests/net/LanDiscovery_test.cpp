#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Base/RunEnv.h"
#include "net/BitStream.h"
#include "net/LanDiscovery.h"
#include "net/MatchingData.h"

using MatchingServiceData::Session;
using MultiplayerData::MultiplayerSettings;

namespace {

std::vector<uint8> DiscoveryBytesOf(BitWriter& writer) {
    const InlineArray<uint8, 1024>& buffer = writer.GetBuffer();
    return std::vector<uint8>(buffer.Data(), buffer.Data() + buffer.Size());
}

// Reads the kind, then hands the reader to the packet's reader.
struct DiscoveryDatagram {
    explicit DiscoveryDatagram(const std::vector<uint8>& bytes) : data(bytes) {
        reader.SetSource(data.data(), uint32(data.size()));
        LanDiscovery::ReadKind(reader, kind);
    }
    std::vector<uint8> data;
    BitReader reader;
    uint32 kind = 99;
};

Session DiscoverySampleSession() {
    MultiplayerSettings settings;
    settings.maxPlayers = 4;
    settings.privateSlots = 1;
    settings.matchType = kMatchNormal;
    settings.gameModeId = 3;
    settings.useBots = true;
    settings.difficulty = 2;
    settings.maps = {String("attic"), String("")};
    settings.netRegions = {String("cellar")};
    Session session(settings, String("joanna"));
    session.filledPublic = 2;
    session.filledPrivate = 1;
    return session;
}

std::vector<uint8> DiscoveryResponseBytes(const Session& session, uint16 port) {
    BitWriter writer;
    LanDiscovery::WriteResponse(writer, session, true, port);
    return DiscoveryBytesOf(writer);
}

}  // namespace

TEST(LanDiscovery, SeekIsEightyThreeBytesWithTheTagTwoBitsIn) {
    BitWriter writer;
    LanDiscovery::WriteSeek(writer);
    const std::vector<uint8> bytes = DiscoveryBytesOf(writer);
    ASSERT_EQ(bytes.size(), LanDiscovery::kSeekBytes);
    EXPECT_EQ(bytes[0], 0x13);
    EXPECT_EQ(bytes[1], 0x9B);
    EXPECT_EQ(bytes[2], 0xDD);
    EXPECT_EQ(bytes[3], 0x98);
    // The last of the 658 bits is followed by six zero bits.
    EXPECT_EQ(bytes.back() & 0x3F, 0);

    DiscoveryDatagram whole(bytes);
    EXPECT_EQ(whole.kind, uint32(LanDiscovery::kSeekPacket));
    EXPECT_TRUE(LanDiscovery::ReadSeek(whole.reader, uint32(bytes.size()), true));
}

TEST(LanDiscovery, SeeksOfAnotherProductBuildOrLengthAreRefused) {
    BitWriter writer;
    LanDiscovery::WriteSeek(writer);
    const std::vector<uint8> good = DiscoveryBytesOf(writer);

    // The 82 bytes of a seek hold only 656 of its 658 bits.
    std::vector<uint8> shorter(good.begin(), good.end() - 1);
    DiscoveryDatagram truncated(shorter);
    EXPECT_FALSE(LanDiscovery::ReadSeek(truncated.reader, uint32(shorter.size()), true));

    // A tag byte changed: bits 2-9 hold 'N'.
    std::vector<uint8> otherTag = good;
    otherTag[1] ^= 0x04;
    DiscoveryDatagram tag(otherTag);
    EXPECT_FALSE(LanDiscovery::ReadSeek(tag.reader, uint32(otherTag.size()), true));

    // A label byte changed (bits 146 on): refused unless labels are not verified.
    std::vector<uint8> otherLabel = good;
    otherLabel[19] ^= 0x10;
    DiscoveryDatagram label(otherLabel);
    EXPECT_FALSE(LanDiscovery::ReadSeek(label.reader, uint32(otherLabel.size()), true));
    DiscoveryDatagram unverified(otherLabel);
    EXPECT_TRUE(LanDiscovery::ReadSeek(unverified.reader, uint32(otherLabel.size()), false));
}

TEST(LanDiscovery, ResponseCarriesTheSessionAndThePort) {
    const Session sent = DiscoverySampleSession();
    const std::vector<uint8> bytes = DiscoveryResponseBytes(sent, 3960);
    DiscoveryDatagram datagram(bytes);
    ASSERT_EQ(datagram.kind, uint32(LanDiscovery::kResponsePacket));
    Session got;
    uint16 port = 0;
    ASSERT_TRUE(LanDiscovery::ReadResponse(datagram.reader, uint32(bytes.size()), true, got, true, &port));
    EXPECT_EQ(port, 3960);
    EXPECT_STREQ(got.hostName.CStr(), "joanna");
    EXPECT_EQ(got.filledPublic, 2);
    EXPECT_EQ(got.filledPrivate, 1);
    EXPECT_EQ(got.settings.maxPlayers, 4);
    EXPECT_EQ(got.settings.privateSlots, 1);
    EXPECT_EQ(got.settings.gameModeId, 3);
    EXPECT_TRUE(got.settings.useBots);
    EXPECT_EQ(got.settings.difficulty, 2);
    EXPECT_EQ(got.settings.maps, sent.settings.maps);
    EXPECT_EQ(got.settings.netRegions, sent.settings.netRegions);
    // Whatever the host's match type, a response describes a LAN session.
    EXPECT_EQ(got.settings.matchType, int32(kMatchLan));
}

// Every shortened response, and responses whose counts or lengths claim
// more than the datagram holds, are refused and leave the session as it was.
TEST(LanDiscovery, MalformedResponsesAreRefusedBeforeAnythingIsSized) {
    const std::vector<uint8> good = DiscoveryResponseBytes(DiscoverySampleSession(), 3960);
    for (size_t length = 0; length < good.size(); ++length) {
        std::vector<uint8> cut(good.begin(), good.begin() + length);
        DiscoveryDatagram datagram(cut);
        Session untouched;
        uint16 port = 7;
        EXPECT_FALSE(LanDiscovery::ReadResponse(datagram.reader, uint32(cut.size()), true, untouched, true, &port))
            << length;
        EXPECT_TRUE(untouched.hostName.IsEmpty()) << length;
        EXPECT_EQ(port, 7) << length;
    }

    // The maps count sits after kind (2), tag and label (91 bytes), three
    // int32 and the 2-bit match type: bit 2 + 728 + 96 + 2 = 828.
    struct Case {
        const char* name;
        uint32 bit;
        uint32 value;
    } const cases[] = {
        {"maps count beyond the datagram", 828, 0x7FFFFFFF},
        {"negative maps count", 828, 0x80000000},
        {"first map length beyond the datagram", 828 + 32, 0x00FFFFFF},
    };
    for (const Case& c : cases) {
        std::vector<uint8> bytes = good;
        // Little-endian bytes of the 32-bit value, each written most
        // significant bit first.
        for (uint32 i = 0; i < 32; ++i) {
            const uint32 byteOfValue = i / 8;
            const uint32 bitOfByte = 7 - (i % 8);
            const uint32 bitValue = (c.value >> (byteOfValue * 8 + bitOfByte)) & 1;
            const uint32 at = c.bit + i;
            uint8& target = bytes[at / 8];
            const uint8 mask = uint8(0x80 >> (at % 8));
            target = bitValue ? uint8(target | mask) : uint8(target & ~mask);
        }
        DiscoveryDatagram datagram(bytes);
        Session session;
        EXPECT_FALSE(LanDiscovery::ReadResponse(datagram.reader, uint32(bytes.size()), true, session, true, nullptr))
            << c.name;
    }
}

TEST(LanDiscovery, HailCarriesPositionTextAndPort) {
    const float position[4] = {1.5f, -2.0f, 3.25f, 0.0f};
    BitWriter writer;
    LanDiscovery::WriteHail(writer, position, String("over here"), true, 3960);
    const std::vector<uint8> bytes = DiscoveryBytesOf(writer);
    DiscoveryDatagram datagram(bytes);
    ASSERT_EQ(datagram.kind, uint32(LanDiscovery::kHailPacket));
    LanDiscovery::HailRecord hail;
    ASSERT_TRUE(LanDiscovery::ReadHail(datagram.reader, hail, true));
    EXPECT_EQ(hail.position[0], 1.5f);
    EXPECT_EQ(hail.position[1], -2.0f);
    EXPECT_EQ(hail.position[2], 3.25f);
    EXPECT_STREQ(hail.text.CStr(), "over here");
    EXPECT_EQ(hail.port, 3960);
    EXPECT_FALSE(hail.IsValid()) << "no sender address yet";
    hail.senderIp = String("192.168.0.9");
    EXPECT_TRUE(hail.IsValid());

    std::vector<uint8> cut(bytes.begin(), bytes.end() - 3);
    DiscoveryDatagram shortened(cut);
    LanDiscovery::HailRecord partial;
    EXPECT_FALSE(LanDiscovery::ReadHail(shortened.reader, partial, true));
}

TEST(MatchingRecords, NewRecordsHoldTheirDefaults) {
    const MultiplayerSettings settings;
    EXPECT_EQ(settings.maxPlayers, 10);
    EXPECT_EQ(settings.minPlayers, 2);
    EXPECT_EQ(settings.privateSlots, 0);
    EXPECT_EQ(settings.scoreLimit, 15);
    EXPECT_EQ(settings.timeLimit, 900);
    EXPECT_EQ(settings.gameModeId, 0);
    EXPECT_EQ(settings.reconnectId, -1);
    EXPECT_FALSE(settings.useBots);
    EXPECT_EQ(settings.difficulty, 0);
    EXPECT_EQ(settings.matchType, int32(kMatchLan));
    EXPECT_TRUE(settings.maps.empty());
    EXPECT_TRUE(settings.netRegions.empty());

    const MatchingServiceData::SessionSearch search;
    EXPECT_EQ(search.gameModeId, -1);
    EXPECT_EQ(search.maxResults, 25);
    EXPECT_EQ(search.matchType, int32(kMatchNormal));

    MultiplayerSettings other = settings;
    other.reconnectId = 77;
    other.netRegions = {String("attic")};
    EXPECT_TRUE(other == settings) << "reconnectId and netRegions are not compared";
    other.difficulty = 1;
    EXPECT_FALSE(other == settings);
}

TEST(MatchingRecords, NetRegionsReuseEmptiedEntriesAndStaySorted) {
    Session session;
    session.AddNetRegion(String("cellar"));
    session.AddNetRegion(String("attic"));
    ASSERT_EQ(session.settings.netRegions, (std::vector<String>{String("attic"), String("cellar")}));
    session.RemoveNetRegion(String("attic"));
    EXPECT_FALSE(session.HasNetRegion(String("attic")));
    session.AddNetRegion(String("bridge"));
    EXPECT_EQ(session.settings.netRegions, (std::vector<String>{String("bridge"), String("cellar")}));
}

TEST(MatchingRecords, FreeSlotsCountTheHostAndOneExtraPrivateSlot) {
    Session session;
    session.settings.maxPlayers = 4;
    session.settings.privateSlots = 1;
    EXPECT_EQ(session.GetFreePublicSlots(), 2);
    EXPECT_EQ(session.GetFreePrivateSlots(), 2);
    session.settings.maxPlayers = INT32_MIN;
    session.filledPublic = INT32_MAX;
    EXPECT_LT(session.GetFreePublicSlots(), 0) << "no wrap-around in the sums";
}
