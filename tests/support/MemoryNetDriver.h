#pragma once
// An in-memory datagram service for net driver tests: drivers attached to one
// MemoryWire send to each other by address; nothing touches the system.
// The wire counts what it carries and can drop datagrams by a filter.
#include <deque>
#include <functional>
#include <vector>

#include "net/NetDriverImpl.h"

struct MemoryDatagram {
    NetAddress from, to;
    std::vector<uint8> bytes;
};

class MemoryWire {
public:
    std::deque<MemoryDatagram> mInFlight;
    // Return true to drop the datagram.
    std::function<bool(const MemoryDatagram&)> mDrop;
    uint32 mSent = 0;
    uint64 mBytes = 0;
};

class MemoryNetDriver : public NetDriverImpl {
public:
    MemoryNetDriver(MemoryWire& wire, const char* address) : mWire(wire) { mOwn.Parse(address, NetAddressLookup::kNoNameLookup); }

    int32 OpenSocket(int32, const char*, int32) override { return 1; }
    void CloseSocket(int32) override {}
    int32 SendTo(int32, const NetAddress& to, const uint8* data, uint32 size) override {
        MemoryDatagram d{mOwn, to, std::vector<uint8>(data, data + size)};
        mSentDatagrams.push_back(d.bytes);
        ++mWire.mSent;
        mWire.mBytes += size;
        if (!mWire.mDrop || !mWire.mDrop(d)) mWire.mInFlight.push_back(std::move(d));
        return 0;
    }
    bool Receive(int32) override {
        for (size_t i = 0; i < mWire.mInFlight.size();) {
            if (mWire.mInFlight[i].to == mOwn) {
                MemoryDatagram d = std::move(mWire.mInFlight[i]);
                mWire.mInFlight.erase(mWire.mInFlight.begin() + ptrdiff_t(i));
                OnDatagram(d.from, d.bytes.data(), uint32(d.bytes.size()));
            } else {
                ++i;
            }
        }
        return true;
    }
    bool ParseAddress(const char* text, NetAddress& out) override { return out.Parse(text, NetAddressLookup::kNoNameLookup); }

    const NetAddress& Own() const { return mOwn; }

    MemoryWire& mWire;
    NetAddress mOwn;
    std::vector<std::vector<uint8>> mSentDatagrams;
};

// Opens server at serverAddress and client on port 6000, connects the client
// (one datagram each way) and marks the connection verified on both sides.
// toClient stays -1 when the server never saw the client.
inline void ConnectMemoryPair(MemoryNetDriver& server, MemoryNetDriver& client, const char* serverAddress, float frame,
                              int32& toServer, int32& toClient) {
    server.Open(serverAddress, 0);
    client.OpenClientSocket(0, 6000);
    toServer = client.GetConnection(serverAddress);
    client.SetConnectionVerified(toServer);
    const uint8 hello = 1;
    client.SendPacket(&hello, 1, toServer, NET_SEND_RELIABLE | NET_SEND_ORDERED, 2);
    client.Update(frame);
    server.Update(frame);
    toClient = server.FindConnection(client.Own());
    if (toClient >= 0) server.SetConnectionVerified(toClient);
}
