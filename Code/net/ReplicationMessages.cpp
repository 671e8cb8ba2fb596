#include "net/ReplicationMessages.h"

#include "Base/String.h"
#include "net/BitStream.h"
#include "net/NetDriverImpl.h"

int32 GetReplicationSendFlags(uint8 kind) {
    switch (kind) {
        case kReplicationCreate:
        case kReplicationDestroy:
        case kReplicationFullState:
        case kReplicationCreationComplete: return NET_SEND_RELIABLE | NET_SEND_ORDERED;
        case kReplicationUpdate: return 0;
        case kReplicationTypeName: return NET_SEND_RELIABLE;
        default: return -1;
    }
}

namespace {

void SerializeVector(BitStream& stream, Vector& v) {
    stream.SerializeFloat(v.x);
    stream.SerializeFloat(v.y);
    stream.SerializeFloat(v.z);
    stream.SerializeFloat(v.w);
}

// Reading: the count must fit in what is left of the message.
bool SerializeCount(BitStream& stream, uint32& count) {
    stream.SerializeUInt32(count);
    if (stream.HasFailed()) return false;
    if (stream.IsLoading()) {
        const BitReader& reader = static_cast<const BitReader&>(stream);
        if (uint64(count) * 8 > reader.GetBitsLeft()) {
            stream.Fail(kArchiveTruncated);
            return false;
        }
    }
    return true;
}

}  // namespace

bool SerializeCountedBytes(BitStream& stream, std::vector<uint8>& bytes) {
    uint32 count = uint32(bytes.size());
    if (!SerializeCount(stream, count)) return false;
    if (stream.IsLoading()) bytes.assign(count, 0);
    if (count) stream.SerializeBytes(bytes.data(), count);
    return !stream.HasFailed();
}

bool SerializeCountedString(BitStream& stream, String& text) {
    uint32 count = text.Length();
    if (!SerializeCount(stream, count)) return false;
    if (stream.IsLoading()) {
        text.Clear();
        if (count == 0) return true;
        text.Resize(count);
    }
    if (count) stream.SerializeBytes(text.mData, count);
    return !stream.HasFailed();
}

void AppendMessageBytes(BitWriter& writer, const uint8* bytes, uint32 count) { writer.WriteBytes(bytes, count); }

bool CreationRecord::Serialize(BitStream& stream) {
    SerializeVector(stream, position);
    SerializeVector(stream, rotation);
    stream.SerializeTypeRef(type);
    stream.SerializeUInt32(key);
    stream.SerializeUInt16(id);
    stream.SerializeUInt8(onDemand);
    uint8 wait = waitForFullState ? 1 : 0;
    stream.SerializeBit(&wait);
    waitForFullState = wait != 0;
    if (stream.HasFailed()) return false;
    if (!firstMask.Serialize(stream) || !SerializeCountedBytes(stream, firstData)) return false;
    if (!secondMask.Serialize(stream) || !SerializeCountedBytes(stream, secondData)) return false;
    return !stream.HasFailed();
}

void WriteIdMessage(BitWriter& writer, uint8 kind, uint16 id) {
    writer.SerializeUInt8(kind);
    writer.SerializeUInt16(id);
}

void WriteTypeNameMessage(BitWriter& writer, uint16 id, const String& path) {
    uint8 kind = kReplicationTypeName;
    writer.SerializeUInt8(kind);
    writer.SerializeUInt16(id);
    String text = path;
    SerializeCountedString(writer, text);
}
