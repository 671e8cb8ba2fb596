// Feeds arbitrary control messages to a server whose connections stand in
// every connection state, and reads the same bytes as each message body
// (level start, level-change snapshot, game rules, join). Nothing may crash,
// a connection never leaves the list for a state the table does not have,
// and a listed connection is never listed twice.
//
// Input: the first byte picks the states of connections 0-3 (two bits each,
// added to a base of 0 or 3 by the second byte's low bit); then records
// {connection (1 byte, low 3 bits), length (1 byte), message}.
#include <cstddef>
#include <cstdint>
#include <set>

#include "net/BitStream.h"
#include "net/NetDriverImpl.h"
#include "session/ControlMessages.h"
#include "session/ServerImpl.h"

namespace {

template <class Record>
void ReadAs(const uint8_t* data, size_t size) {
    BitReader in;
    in.SetSource(data, uint32(size));
    uint32 kind = 0;
    ReadKind(in, kind);
    Record record;
    record.Serialize(in);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    ReadAs<LevelStartInfo>(data, size);
    ReadAs<LevelChangeSnapshot>(data, size);
    ReadAs<GameRulesChange>(data, size);
    ReadAs<JoinRequest>(data, size);

    SmartPtr<ServerImpl> server = NewObject<ServerImpl>(ServerImpl::GetTypeDesc());
    const int32 base = (data[1] & 1) ? 3 : 0;
    for (int32 i = 0; i < 4; ++i) {
        ServerConnection record;
        record.index = i;
        record.state = base + ((data[0] >> (2 * i)) & 3);
        record.challenge = uint16(0x0101 * i);
        record.name = "P";
        server->PlaceConnection(record, record.state >= CS_LEVEL_SENT);
    }
    size_t at = 2;
    while (at + 2 <= size) {
        const int32 connection = data[at] & 7;
        const size_t length = data[at + 1];
        at += 2;
        if (at + length > size) break;
        NetEvent event{NET_EVENT_MESSAGE, connection, data + at, uint32(length), 0, kControlChannel};
        server->HandleMessage(event);
        if (length == 0) {
            NetEvent lost{NET_EVENT_DISCONNECTED, connection, data + at, 0, -1, kNetAnyChannel};
            server->OnConnectionLost(lost);
        }
        server->Update(0.0f);
        at += length;
    }
    std::set<int32> seen;
    for (const ServerConnection& c : server->GetConnections()) {
        if (c.state < CS_NEW || c.state > CS_CHANGE_READY) __builtin_trap();
        if (!seen.insert(c.index).second) __builtin_trap();
    }
    return 0;
}
