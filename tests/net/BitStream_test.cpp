#include <gtest/gtest.h>

#include <vector>

#include "net/BitStream.h"
#include "types/ChangeTracker.h"

namespace {

std::vector<uint8> Bytes(BitWriter& writer) {
    const auto& buffer = writer.GetBuffer();
    return std::vector<uint8>(buffer.begin(), buffer.end());
}

TEST(BitStreamWire, BitThenUInt16PacksFromTheTop) {
    BitWriter writer;
    uint8 one = 1;
    writer.SerializeBit(&one);
    uint16 value = 0x1234;
    writer.SerializeUInt16(value);
    EXPECT_EQ(Bytes(writer), (std::vector<uint8>{0x9A, 0x09, 0x00}));

    const std::vector<uint8> bytes{0x9A, 0x09, 0x00};
    BitReader reader;
    reader.SetSource(bytes.data(), 3);
    uint8 bit = 0;
    reader.SerializeBit(&bit);
    uint16 back = 0;
    reader.SerializeUInt16(back);
    EXPECT_EQ(bit, 1);
    EXPECT_EQ(back, 0x1234);
    EXPECT_EQ(reader.GetError(), kArchiveOk);
}

TEST(BitStreamWire, EnumerationsTakeTheFewestBits) {
    const std::pair<uint32, uint32> cases[] = {{2, 1}, {3, 2}, {4, 2}, {5, 3}, {1, 0}, {0, 0}, {256, 8}, {257, 9}};
    for (auto [count, bits] : cases) {
        SCOPED_TRACE(count);
        BitWriter writer;
        int32 value = count ? int32(count - 1) : 0;
        EnumValue view(&value, count, "");
        writer.SerializeEnum(view);
        EXPECT_EQ(writer.GetTotalBits(), bits);

        const std::vector<uint8> bytes = Bytes(writer);
        BitReader reader;
        reader.SetSource(bytes.data(), uint32(bytes.size()));
        int32 back = -7;
        EnumValue backView(&back, count, "");
        reader.SerializeEnum(backView);
        EXPECT_EQ(back, bits ? value : -7);
    }
}

TEST(BitStreamWire, EnumerationValueBeyondItsNamesIsRefused) {
    const std::vector<uint8> bytes{0xC0};  // 2 bits: 3, for a 3-name enumeration
    BitReader reader;
    reader.SetSource(bytes.data(), 1);
    int32 value = 1;
    EnumValue view(&value, 3, "");
    reader.SerializeEnum(view);
    EXPECT_EQ(value, 1);
    EXPECT_EQ(reader.GetError(), kArchiveFailed);
}

struct QuantCase {
    float value;
    uint32 bits;         // bits on the wire
    uint32 quantised;    // the 20-bit value when not the zero shortcut
    float readBack;
};

TEST(BitStreamFloat, QuantisedByTheTopRange) {
    const QuantizeRange range{1, -2000.0f, 2000.0f, 20};
    const QuantCase cases[] = {
        {0.001f, 1, 0, 0.0f},
        {5000.0f, 21, 1048575, 2000.0f},
        {-2000.0f, 21, 0, -2000.0f},
        {-1e9f, 21, 0, -2000.0f},
        {1000.0f, 21, 786431, 1000.0f},
    };
    for (const QuantCase& c : cases) {
        SCOPED_TRACE(c.value);
        BitWriter writer;
        writer.PushScope(range);
        float v = c.value;
        writer.SerializeFloat(v);
        EXPECT_EQ(writer.GetTotalBits(), c.bits);
        const std::vector<uint8> bytes = Bytes(writer);

        BitReader raw;
        raw.SetSource(bytes.data(), uint32(bytes.size()));
        uint32 zero = 0, q = 0;
        raw.ReadBits(&zero, 1);
        EXPECT_EQ(zero, c.bits == 1 ? 1u : 0u);
        if (c.bits > 1) {
            raw.ReadBits(&q, 20);
            EXPECT_EQ(q, c.quantised);
        }

        BitReader reader;
        reader.SetSource(bytes.data(), uint32(bytes.size()));
        reader.PushScope(range);
        float back = 123.0f;
        reader.SerializeFloat(back);
        EXPECT_NEAR(back, c.readBack, 0.005f);
        if (c.bits == 1) EXPECT_EQ(back, 0.0f);
    }
}

TEST(BitStreamFloat, InitialRangeIsRawAndPopKeepsIt) {
    BitWriter writer;
    writer.PopScope();  // never pops the initial entry
    float v = 1.5f;
    writer.SerializeFloat(v);
    EXPECT_EQ(writer.GetTotalBits(), 32u);
    // 1.5f is 0x3FC00000: its bytes little-endian.
    EXPECT_EQ(Bytes(writer), (std::vector<uint8>{0x00, 0x00, 0xC0, 0x3F}));
}

TEST(BitStreamWire, SixtyFourBitValuesTravelAsTheirLow32Bits) {
    BitWriter writer;
    int64 negative = -5;
    uint64 allOnes = 0xFFFFFFFFull;
    uint64 big = 0x100000007ull;
    writer.SerializeInt64(negative).SerializeUInt64(allOnes).SerializeUInt64(big);
    EXPECT_EQ(writer.GetTotalBits(), 96u);
    const std::vector<uint8> bytes = Bytes(writer);
    BitReader reader;
    reader.SetSource(bytes.data(), uint32(bytes.size()));
    int64 a = 0;
    uint64 b = 0, c = 0;
    reader.SerializeInt64(a).SerializeUInt64(b).SerializeUInt64(c);
    EXPECT_EQ(a, -5);
    EXPECT_EQ(b, ~uint64(0));
    EXPECT_EQ(c, 7u);
}

TEST(BitStreamWire, StringsRoundTripAndOverlongLengthsAreRefused) {
    BitWriter writer;
    uint8 bit = 1;
    writer.SerializeBit(&bit);  // so the string starts mid-byte
    String text("hello");
    writer.SerializeString(text);
    const std::vector<uint8> bytes = Bytes(writer);
    BitReader reader;
    reader.SetSource(bytes.data(), uint32(bytes.size()));
    reader.SerializeBit(&bit);
    String back;
    reader.SerializeString(back);
    EXPECT_STREQ(back.CStr(), "hello");

    BitWriter hostile;
    uint32 length = kArchiveMaxStringLength + 1;
    hostile.SerializeUInt32(length);
    const std::vector<uint8> hostileBytes = Bytes(hostile);
    BitReader refused;
    refused.SetSource(hostileBytes.data(), uint32(hostileBytes.size()));
    String kept("kept");
    refused.SerializeString(kept);
    EXPECT_EQ(refused.GetError(), kArchiveFailed);
    EXPECT_STREQ(kept.CStr(), "kept");
}

TEST(BitReaderBounds, ReadPastTheEndYieldsNothingAndTheError) {
    const std::vector<uint8> bytes{0xAB, 0xCD};
    BitReader reader;
    reader.SetSource(bytes.data(), 2);
    EXPECT_FALSE(reader.IsAtEnd());
    uint32 first = 0;
    reader.ReadBits(&first, 4);
    EXPECT_EQ(first, 0xAu);
    EXPECT_TRUE(reader.IsAtEnd());  // one unloaded byte left
    uint32 value = 0x55;
    reader.SerializeUInt32(value);
    EXPECT_EQ(value, 0x55u);
    EXPECT_EQ(reader.GetError(), kArchiveTruncated);
    uint32 more = 0;
    EXPECT_FALSE(reader.ReadBits(&more, 1));
    EXPECT_EQ(more, 0u);

    BitReader empty;
    empty.SetSource(nullptr, 0);
    EXPECT_TRUE(empty.IsAtEnd());
    bool flag = true;
    empty.SerializeBool(flag);
    EXPECT_TRUE(flag);
    EXPECT_TRUE(empty.HasFailed());
}

TEST(BitStreamGating, SerializeBitIgnoresTheGateBoolDoesNot) {
    BitWriter writer;
    ChangeTracker clean;
    clean.ClearChanged();
    writer.SetChangeTracker(&clean);
    EXPECT_FALSE(writer.ShouldSerialize());
    bool flag = true;
    writer.SerializeBool(flag);
    EXPECT_EQ(writer.GetTotalBits(), 0u);
    uint8 bit = 1;
    writer.SerializeBit(&bit);
    EXPECT_EQ(writer.GetTotalBits(), 1u);
    writer.mForceAll = true;
    writer.SerializeBool(flag);
    EXPECT_EQ(writer.GetTotalBits(), 2u);
}

TEST(BitStreamGating, ConditionsByAudience) {
    struct Case {
        int32 kind, id, audience;
        bool passes;
    };
    const Case cases[] = {{0, -1, 3, true}, {1, 3, 3, false}, {2, 3, 3, false}, {2, 3, 4, true},
                          {3, 3, 3, true},  {3, 3, 4, false}, {7, 3, 4, true},  {1, -1, 3, true}};
    for (const Case& c : cases) {
        BitWriter writer(nullptr, c.audience);
        writer.mConditionKind = c.kind;
        writer.mConditionId = c.id;
        EXPECT_EQ(writer.PassesCondition(), c.passes) << c.kind << " " << c.id << " " << c.audience;
    }
    BitReader reader(nullptr, 4);
    reader.mConditionKind = 1;
    reader.mConditionId = 4;
    EXPECT_TRUE(reader.PassesCondition());
}

// A small replicated object: three tracked members, the middle one of
// priority level 3.
struct Replicated {
    int32 a = 0, b = 0, c = 0;
    ChangeTracker ta, tb, tc;
    void Serialize(BitStream& stream) {
        stream.SetReplicationLevel(2);
        stream.SetChangeTracker(&ta);
        stream.SerializeInt32(a);
        stream.SetReplicationLevel(3);
        stream.SetChangeTracker(&tb);
        stream.SerializeInt32(b);
        stream.SetReplicationLevel(4);
        stream.SetChangeTracker(&tc);
        stream.SerializeInt32(c);
    }
};

TEST(BitStreamReplication, OnlyChangedMembersTravelAndTheMaskSaysWhich) {
    Replicated source;
    source.a = 11;
    source.b = 22;
    source.c = 33;
    source.ta.ClearChanged();
    source.tc.ClearChanged();  // only b changed

    BitWriter writer;
    writer.SetPriority(0);
    source.Serialize(writer);
    EXPECT_EQ(writer.GetTotalBits(), 32u);
    // The receiver gets the mask first, then the values.
    BitWriter message;
    writer.GetChangeMask().Serialize(message);
    message.WriteBytes(writer.GetBuffer().Data(), uint32(writer.GetBuffer().Size()));
    const std::vector<uint8> bytes = Bytes(message);

    BitReader reader;
    reader.SetSource(bytes.data(), uint32(bytes.size()));
    ChangeMask record;
    ASSERT_TRUE(record.Serialize(reader));
    EXPECT_EQ(record.GetBitCount(), 3u);
    reader.SetReplicationRecord(&record);
    Replicated replica;
    uint16 owner = 0;
    replica.tb.SetOwner(&owner);
    replica.tb.ClearChanged();
    owner = 0;
    replica.Serialize(reader);
    EXPECT_EQ(replica.a, 0);
    EXPECT_EQ(replica.b, 22);
    EXPECT_EQ(replica.c, 0);
    EXPECT_FALSE(replica.ta.IsChanged());
    EXPECT_TRUE(replica.tb.IsChanged());
    EXPECT_EQ(owner, 1);
    EXPECT_EQ(reader.GetError(), kArchiveOk);
}

TEST(BitStreamReplication, PriorityLevelsAreRateLimitedThroughTheRecord) {
    Replicated source;  // every member changed
    ChangeMask record;
    BitWriter slow;
    slow.SetReplicationRecord(&record);
    slow.SetPriority(1.0f / 30.0f);
    source.Serialize(slow);
    // Level 2 (15/s * 1/30 = 0.5) and level 3 (1/s) are not due yet; level 4
    // (120/s * 1/30 = 4) is.
    EXPECT_EQ(slow.GetTotalBits(), 32u);
    EXPECT_TRUE(slow.IsFiltered() == false);
    EXPECT_FALSE(slow.GetChangeMask().TestBit(0));
    EXPECT_FALSE(slow.GetChangeMask().TestBit(1));
    EXPECT_TRUE(slow.GetChangeMask().TestBit(2));

    BitWriter all;
    all.SetReplicationRecord(&record);
    all.SetPriority(1.0f / 30.0f);
    all.SetPriority(0);
    source.Serialize(all);
    EXPECT_EQ(all.GetTotalBits(), 96u);
}

TEST(BitStreamReplication, EssentialOnlyWritesLevelFourMembers) {
    Replicated source;
    BitWriter writer;
    writer.SetEssentialOnly();
    EXPECT_TRUE(writer.IsSkippingAll());
    writer.SetReplicationLevel(3);
    EXPECT_TRUE(writer.IsFiltered());
    source.Serialize(writer);
    EXPECT_EQ(writer.GetTotalBits(), 32u);
    EXPECT_FALSE(writer.GetChangeMask().TestBit(0));
    EXPECT_TRUE(writer.GetChangeMask().TestBit(2));
}

TEST(BitStreamReplication, ClearChangeMaskUnannouncesTheMember) {
    Replicated source;
    BitWriter writer;
    writer.SetChangeTracker(&source.ta);
    EXPECT_TRUE(writer.GetChangeMask().TestBit(0));
    writer.ClearChangeMask();
    EXPECT_FALSE(writer.GetChangeMask().TestBit(0));
    EXPECT_FALSE(writer.ShouldSerialize());
}

TEST(ReplicationMaskStream, RecordsDirtyMembersAndAttachesTheOwner) {
    Replicated object;
    object.tb.ClearChanged();
    uint16 counter = 0;
    ReplicationMaskStream stream(-1, &counter);
    stream.mClearDirty = true;
    object.Serialize(stream);
    const ChangeMask& mask = stream.GetChangeMask();
    EXPECT_EQ(mask.GetBitCount(), 3u);
    EXPECT_TRUE(mask.TestBit(0));
    EXPECT_FALSE(mask.TestBit(1));
    EXPECT_TRUE(mask.TestBit(2));
    EXPECT_EQ(counter, 1);  // attaching a dirty member reports it
    EXPECT_FALSE(object.ta.IsChanged());
    EXPECT_EQ(object.ta.GetOwner(), &counter);

    counter = 0;
    object.tb.MarkChanged();
    EXPECT_EQ(counter, 1);

    ReplicationMaskStream forced(-1, &counter);
    {
        MaskStreamOverride all(forced, true);
        object.Serialize(forced);
    }
    EXPECT_EQ(forced.GetChangeMask().CountSetBits(), 3u);
    EXPECT_EQ(forced.mMaskAnswerMode, 2);
}

}  // namespace

namespace {

// More members than a mask can describe: those past its last position are
// neither marked nor written, so the ones before it read back in step.
TEST(BitStreamReplication, MembersPastTheMaskCapStayOutOfTheStream) {
    constexpr int kMembers = 300;
    std::vector<int32> source(kMembers), replica(kMembers, -1);
    std::vector<ChangeTracker> trackers(kMembers);
    for (int i = 0; i < kMembers; ++i) source[i] = i * 3;
    BitWriter writer;
    for (int i = 0; i < kMembers; ++i) {
        writer.SetChangeTracker(&trackers[i]);
        writer.SerializeInt32(source[i]);
    }
    int32 tail = 777;
    writer.mForceAll = true;
    writer.SerializeInt32(tail);
    const std::vector<uint8> bytes = Bytes(writer);
    EXPECT_EQ(bytes.size(), size_t(ChangeMask::kMaxBits) * 4 + 4);

    ChangeMask mask = writer.GetChangeMask();
    BitReader reader;
    reader.SetSource(bytes.data(), uint32(bytes.size()));
    reader.SetReplicationRecord(&mask);
    std::vector<ChangeTracker> readTrackers(kMembers);
    for (int i = 0; i < kMembers; ++i) {
        reader.SetChangeTracker(&readTrackers[i]);
        reader.SerializeInt32(replica[i]);
    }
    reader.mForceAll = true;
    int32 back = 0;
    reader.SerializeInt32(back);
    EXPECT_EQ(back, 777);
    for (int i = 0; i < kMembers; ++i) EXPECT_EQ(replica[i], i < int(ChangeMask::kMaxBits) ? i * 3 : -1) << i;
    EXPECT_EQ(reader.GetError(), kArchiveOk);
}

}  // namespace
