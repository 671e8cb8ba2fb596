#include <gtest/gtest.h>

#include <vector>

#include "Base/String.h"
#include "net/BitStream.h"
#include "net/ReplicationMessages.h"
#include "support/ReplicationTestSupport.h"
#include "types/Object.h"
#include "types/ObjectType.h"

namespace {

std::vector<uint8> ReplicationMessagesBytes(BitWriter& writer) {
    const auto& buffer = writer.GetBuffer();
    return std::vector<uint8>(buffer.begin(), buffer.end());
}

using PathResolver = TypePathResolver;

TEST(ReplicationMessages, SmallMessagesAreBitExact) {
    BitWriter destroy;
    WriteIdMessage(destroy, kReplicationDestroy, 5);
    EXPECT_EQ(ReplicationMessagesBytes(destroy), (std::vector<uint8>{0x01, 0x05, 0x00}));

    BitWriter typeName;
    WriteTypeNameMessage(typeName, 3, String("/A/B"));
    EXPECT_EQ(ReplicationMessagesBytes(typeName), (std::vector<uint8>{0x06, 0x03, 0x00, 0x04, 0x00, 0x00, 0x00, '/', 'A', '/', 'B'}));

    // A remote call without delta: kind, call id, object id, the bit 0, then
    // the arguments from the next bit on.
    BitWriter call;
    uint8 kind = kReplicationRemoteCall, delta = 0;
    uint16 callId = 2, objectId = 7;
    call.SerializeUInt8(kind);
    call.SerializeUInt16(callId);
    call.SerializeUInt16(objectId);
    call.SerializeBit(&delta);
    uint8 argument = 0xFF;
    call.SerializeUInt8(argument);
    EXPECT_EQ(ReplicationMessagesBytes(call), (std::vector<uint8>{0x05, 0x02, 0x00, 0x07, 0x00, 0x7F, 0x80}));
}

TEST(ReplicationMessages, SendFlagsByKind) {
    const int32 expected[] = {3, 3, 0, 3, 3, -1, 1};
    for (uint8 kind = 0; kind < kReplicationKindCount; ++kind) EXPECT_EQ(GetReplicationSendFlags(kind), expected[kind]) << int(kind);
    EXPECT_EQ(GetReplicationSendFlags(7), -1);
}

CreationRecord SampleRecord() {
    CreationRecord record;
    record.position = Vector(1.0f, 2.0f, 3.0f, 0.0f);
    record.rotation = Vector(0.0f, 0.0f, 0.0f, 1.0f);
    record.type = Object::GetTypeDesc();
    record.key = 0xA1B2C3D4;
    record.id = 0x0102;
    record.onDemand = 1;
    record.waitForFullState = true;
    record.firstMask.AppendBit(true);
    record.firstMask.AppendBit(false);
    record.firstMask.AppendBit(true);
    record.firstData = {0xC0};
    record.secondData = {};
    return record;
}

TEST(ReplicationMessages, CreationRecordRoundTripsUnaligned) {
    PathResolver resolver;
    CreationRecord record = SampleRecord();
    BitWriter writer(&resolver);
    ASSERT_TRUE(record.Serialize(writer));
    const std::vector<uint8> bytes = ReplicationMessagesBytes(writer);
    // 32 bytes of vectors, the path, key, id, on-demand, then one bit: the
    // first mask starts one bit into a byte.
    const uint32 path = uint32(Object::GetTypeDesc()->GetPath().Length());
    EXPECT_EQ(bytes[32], path & 0xFF);
    const uint32 flagByte = 32 + 2 + path + 4 + 2 + 1;
    EXPECT_EQ(bytes[flagByte] & 0x80, 0x80);        // wait for full state
    EXPECT_EQ(bytes[flagByte] & 0x7F, 0x03 >> 1);   // the mask's bit count 3 from the next bit

    PathResolver reading;
    BitReader reader(&reading);
    reader.SetSource(bytes.data(), uint32(bytes.size()));
    CreationRecord back;
    ASSERT_TRUE(back.Serialize(reader));
    EXPECT_EQ(reading.mPath, Object::GetTypeDesc()->GetPath());
    EXPECT_EQ(back.position.y, 2.0f);
    EXPECT_EQ(back.rotation.w, 1.0f);
    EXPECT_EQ(back.key, 0xA1B2C3D4u);
    EXPECT_EQ(back.id, 0x0102);
    EXPECT_EQ(back.onDemand, 1);
    EXPECT_TRUE(back.waitForFullState);
    EXPECT_TRUE(back.firstMask.TestBit(0));
    EXPECT_FALSE(back.firstMask.TestBit(1));
    EXPECT_TRUE(back.firstMask.TestBit(2));
    EXPECT_EQ(back.firstData, std::vector<uint8>{0xC0});
    EXPECT_TRUE(back.secondData.empty());
}

TEST(ReplicationMessages, EveryCutOfACreationIsRefused) {
    PathResolver resolver;
    CreationRecord record = SampleRecord();
    BitWriter writer(&resolver);
    record.Serialize(writer);
    const std::vector<uint8> bytes = ReplicationMessagesBytes(writer);
    for (uint32 cut = 0; cut + 1 < bytes.size(); ++cut) {
        PathResolver reading;
        BitReader reader(&reading);
        reader.SetSource(bytes.data(), cut);
        CreationRecord back;
        EXPECT_FALSE(back.Serialize(reader)) << cut;
        EXPECT_TRUE(reader.HasFailed()) << cut;
    }
}

TEST(ReplicationMessages, ByteCountsLongerThanTheMessageAreRefusedUnallocated) {
    // A counted block claiming 2 GB in a 9-byte message.
    const std::vector<uint8> bytes{0x00, 0x00, 0x00, 0x80, 1, 2, 3, 4, 5};
    BitReader reader;
    reader.SetSource(bytes.data(), uint32(bytes.size()));
    std::vector<uint8> block{9};
    EXPECT_FALSE(SerializeCountedBytes(reader, block));
    EXPECT_TRUE(reader.HasFailed());

    BitReader text;
    text.SetSource(bytes.data(), uint32(bytes.size()));
    String value("kept");
    EXPECT_FALSE(SerializeCountedString(text, value));
}

}  // namespace
