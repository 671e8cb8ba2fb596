// Feeds arbitrary control messages to a client standing in each connection
// state, one frame after each message. Nothing may crash and the client
// always stands in one of its states.
//
// Input: the first byte picks the starting state; then records {length
// (1 byte), message}.
#include <cstddef>
#include <cstdint>

#include "session/ClientImpl.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    SmartPtr<ClientImpl> client = NewObject<ClientImpl>(ClientImpl::GetTypeDesc());
    client->SetState(ClientState(data[0] % kClientStateCount));
    size_t at = 1;
    while (at + 1 <= size) {
        const size_t length = data[at];
        at += 1;
        if (at + length > size) break;
        client->HandleControlMessage(data + at, uint32(length));
        client->Update(0.01f);
        if (uint32(client->GetState()) >= kClientStateCount) __builtin_trap();
        at += length;
    }
    return 0;
}
