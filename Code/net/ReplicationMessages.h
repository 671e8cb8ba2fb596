#pragma once
// The messages two replication managers exchange, all on channel 3 of their
// net driver. Each is one bit-stream payload that starts with its kind (one
// byte):
//
//   0 create          server -> client  reliable, ordered   CreationRecord
//   1 destroy         server -> client  reliable, ordered   uint16 id
//   2 update          server -> client  unreliable          uint16 id, mask, member bits
//   3 full state      server -> client  reliable, ordered   uint16 id, string
//   4 creation done   server -> client  reliable, ordered   uint16 id
//   5 remote call     either way        the caller's flags  uint16 call, uint16 object,
//                                                           bit delta, [mask], arguments
//   6 type name       server -> client  reliable            uint16 type id, string path
//
// A string is a uint32 byte count and the bytes. Member bits follow their
// mask directly in kinds 2 and 5 (no length); the creation record carries its
// two member blocks as counted byte blocks.
#include <vector>

#include "Base/Math/Vector.h"
#include "Base/Types.h"
#include "net/ChangeMask.h"

class BitStream;
class BitReader;
class BitWriter;
class ObjectType;
class String;

enum ReplicationMessageKind : uint8 {
    kReplicationCreate = 0,
    kReplicationDestroy = 1,
    kReplicationUpdate = 2,
    kReplicationFullState = 3,
    kReplicationCreationComplete = 4,
    kReplicationRemoteCall = 5,
    kReplicationTypeName = 6,
};
constexpr uint8 kReplicationKindCount = 7;
constexpr int32 kReplicationChannel = 3;

// The driver send flags a kind travels with; -1 for remote calls (the
// caller's choice) and unknown kinds.
int32 GetReplicationSendFlags(uint8 kind);

// The body of a create message. Serialize writes or reads every field in
// wire order; reading refuses what does not fit (a byte count longer than
// what is left, a malformed mask, the end of the message) and sets the
// stream's error.
struct CreationRecord {
    Vector position;
    Vector rotation;
    ObjectType* type = nullptr;
    uint32 key = 0;
    uint16 id = 0;
    uint8 onDemand = 0;
    bool waitForFullState = false;
    ChangeMask firstMask;
    std::vector<uint8> firstData;
    ChangeMask secondMask;
    std::vector<uint8> secondData;

    bool Serialize(BitStream& stream);
};

// A uint32 byte count and the bytes; reading refuses a count larger than
// what is left in the message (nothing is allocated for it).
bool SerializeCountedBytes(BitStream& stream, std::vector<uint8>& bytes);
// A string as above, bounded the same way.
bool SerializeCountedString(BitStream& stream, String& text);
// Appends bytes to a message, each as an 8-bit field.
void AppendMessageBytes(BitWriter& writer, const uint8* bytes, uint32 count);

// Whole small messages.
void WriteIdMessage(BitWriter& writer, uint8 kind, uint16 id);           // kinds 1 and 4
void WriteTypeNameMessage(BitWriter& writer, uint16 id, const String& path);
