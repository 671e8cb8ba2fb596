#pragma once
// The connection machinery under every net driver: it turns a datagram
// service into connections carrying unreliable and reliable-ordered
// messages. Datagrams are numbered (15 bits) and acknowledged; reliable
// messages are resent when their datagram is lost or not acknowledged in
// time; ordered messages are delivered in order and exactly once; payloads
// over 1394 bytes are split; output is paced by a per-connection allowance
// and a 150,000 bytes-per-second send window; silent peers time out; every
// event goes to the registered handlers.
//
// Datagram: uint16 sequence, then entries back to back. An entry is an
// acknowledgement (uint16, bit 15 clear: the sequence of a datagram that
// carried messages) or a message: uint16 header (bits 15-14 channel, 13-3
// payload length, 2-0 send flags), the uint16 ordered sequence when ordered,
// then the payload. All little-endian.
//
// The datagram service (OpenSocket, CloseSocket, SendTo, Receive,
// ParseAddress) comes from the concrete driver, which hands each datagram it
// receives to OnDatagram.
//
// Hostile peers: at most 64 connection records (closed ones whose linger is
// over are pruned to make room; ids are never given to another address); a
// peer is unverified until the session calls SetConnectionVerified and until
// then never gets more bytes than it sent and cannot send split payloads;
// acknowledgements count only inside the window of datagrams in flight;
// receive queues, reassembly, delayed datagrams and send queues are bounded
// and a peer that overruns them is disconnected.
#include <functional>
#include <vector>

#include "Base/Types.h"
#include "net/NetAddress.h"
#include "net/NetDriver.h"
#include "types/Setting.h"

// Section "NetDriver": scales every connection time-out.
extern FloatSetting gNetTimeOutMultiplier;

constexpr uint32 kNetMaxDatagram = 1400;
constexpr uint32 kNetMaxMessagePayload = 1394;
constexpr uint32 kNetFragmentPiece = 1392;
constexpr uint32 kNetMaxSplitPayload = 2098176;
constexpr uint16 kNetFirstSequence = 32757;
constexpr uint32 kNetMaxConnections = 64;
constexpr uint32 kNetMaxReceiveQueue = 1024;
constexpr uint32 kNetMaxDatagramsPerUpdate = 4096;
constexpr uint32 kNetMaxDelayed = 4096;
constexpr uint32 kNetMaxSendQueue = 1024;
constexpr float kNetSendWindowBytes = 150000.0f;
constexpr float kNetLingerSeconds = 10.0f;
constexpr float kNetClosedKeepSeconds = 1.5f;
// Seconds of silence after which a peer that has not been verified is closed.
constexpr float kNetUnverifiedSeconds = 2.0f;

struct NetPendingMessage {
    std::vector<uint8> payload;
    uint16 lastSequence = 0;
    uint16 firstSequence = 0;
    uint16 resendCount = 0;
    uint16 orderedSequence = 0;
    uint16 header = 0;
    float timeSinceSent = 0;
};

struct NetQueuedMessage {
    uint16 orderedSequence;
    uint16 flags;
    int32 channel;
    int32 sequence;
    std::vector<uint8> payload;
};

struct NetConnection {
    float timeSinceReceive = 0;
    float ackWait = 0;
    float timeSinceFlush = 0;
    uint16 nextSequence = kNetFirstSequence;
    uint16 nextOrdered = kNetFirstSequence;
    uint16 lastUsed = kNetFirstSequence - 1;
    uint16 lastConfirmed = kNetFirstSequence - 1;
    uint16 nextExpected = kNetFirstSequence;
    NetAddress address;
    int32 id = -1;
    std::vector<NetPendingMessage> unacked;
    std::vector<NetQueuedMessage> receiveQueue;
    int32 reassemblyFlags = 0;
    int32 reassemblyChannel = 0;
    int32 reassemblyTotal = -1;
    std::vector<uint8> reassembly;
    std::vector<uint16> ackOnly;
    std::vector<uint8> outgoing;
    bool needsAck = false;
    bool closed = false;
    float linger = -1;
    float backoff = 1.0f;
    uint32 lost = 0;
    uint32 acked = 0;
    uint32 resends = 0;
    float lossEstimate = 0;
    float window = 0;
    uint32 allowance = 8192;
    uint32 maxBps = 65536;
    std::vector<std::vector<uint8>> sendQueue;
    float timeout = 4.0f;
    // Anti-amplification: until verified a peer gets no more than it sent.
    // An unverified peer also lives briefly and gives up its record to a new
    // address when the table is full.
    bool verified = false;
    bool opened = false;  // opened by this side: never given up for a new address
    uint64 bytesReceived = 0;
    uint64 bytesSent = 0;
};

class NetDriverImpl : public NetDriver {
    NS_DECLARE_CLASS(NetDriverImpl, NetDriver)
public:
    NetDriverImpl();
    ~NetDriverImpl() override;

    // The five editable properties (simulation, time-outs, keep-alive), each
    // with its range; loaded values are brought inside it and a NaN keeps
    // the value held before.
    void SerializeProperties(Archive& archive) override;

    // ---- front ----
    int32 GetConnectionState(int32 id) const override { return GetConnectionStatus(id); }
    bool IsSocketOwnedLocally() const override { return mLoopbackOnly; }
    void SetLoopbackOnly(bool only) override { mLoopbackOnly = only; }
    bool CarriesConnections() const override { return true; }

    // ---- driver operations ----
    bool Open(const char* addressText, int32 socketFlags) override;
    const String& GetAddress() const override { return mAddressText; }
    virtual int32 SendToConnection(const uint8* data, uint32 size, const char* addressText);
    // The datagram sequence the message (a split payload: its last piece)
    // went into; -1 when refused (bad connection or channel, too large, or a
    // split payload to an unverified peer).
    int32 SendPacket(const uint8* data, uint32 size, int32 id, int32 flags, int32 channel) override;
    bool Update(float dt) override;
    virtual void SetSimulation(float packetLoss, float latency);
    virtual int32 GetUnackedCount() const;
    // Whether the peer is served inside this process (no pacing).
    bool IsLocalConnection(int32 id) const override;

    // ---- the datagram service ----
    virtual int32 OpenSocket(int32 flags, const char* addressText, int32 port) = 0;
    virtual void CloseSocket(int32 socket) = 0;
    virtual int32 SendTo(int32 socket, const NetAddress& to, const uint8* data, uint32 size) = 0;
    virtual bool Receive(int32 socket) = 0;
    virtual bool ParseAddress(const char* addressText, NetAddress& out) = 0;

    // A client's socket; connectionSlots is how many peers of a matching
    // session it expects beside its server.
    bool OpenClientSocket(int32 socketFlags, int32 port, uint32 connectionSlots = 0) override;
    uint32 GetConnectionSlots() const { return mConnectionSlots; }
    int32 GetConnection(const char* addressText) override;
    int32 FindConnection(const NetAddress& address) const;
    int32 FindOrCreateConnection(const NetAddress& address, bool locallyOpened = true);
    void CloseConnection(int32 id, bool linger) override;
    int32 GetConnectionStatus(int32 id) const;
    bool HasSendBudget(int32 id, uint32 bytes) const;
    void SetConnectionMaxBps(int32 id, uint32 bytesPerSecond);
    void SetConnectionTimeout(int32 id, float seconds) override;
    void SetConnectionVerified(int32 id) override;
    int32 AddHandler(NetHandler handler, int32 eventMask, int32 channel) override;
    void RemoveHandler(int32 handle) override;
    void OnDatagram(const NetAddress& source, const uint8* data, uint32 size);
    // Sees every datagram the connection layer takes, before it is parsed
    // (a demo recording keeps the server's); null: none.
    using DatagramTap = std::function<void(const NetAddress& source, const uint8* data, uint32 size)>;
    void SetDatagramTap(DatagramTap tap) { mDatagramTap = std::move(tap); }

    const NetConnection* GetConnectionRecord(int32 id) const;
    uint32 GetConnectionCount() const { return uint32(mConnections.size()); }
    int32 GetSocket() const { return mSocket; }

    enum SocketFlags : int32 { kSocketBind = 1, kSocketReuse = 2, kSocketBroadcast = 4, kSocketNonBlocking = 8 };

    int32 mError = 0;
    float mSimLatency = 0;
    float mSimPacketLoss = 0;
    float mKeepAliveTime = 0;
    float mReliableResendTimeout = 2.0f;
    float mUnreliableAckTimeout = 2.0f;
    // Only datagrams from 127.0.0.1 are taken (drivers that read sockets
    // honour it).
    bool mLoopbackOnly = false;

protected:
    // A connection with this address closed within the last 1.5 seconds.
    bool WasClosedRecently(const NetAddress& address) const;

    String mAddressText;
    int32 mSocket = -1;
    uint32 mConnectionSlots = 0;
    // Set by OpenClientSocket: datagrams only from peers this driver opened.
    bool mClientOnly = false;

private:
    struct Handler {
        NetHandler fn;
        int32 mask;
        int32 channel;
        int32 handle;
    };
    struct Delayed {
        float delay;
        NetAddress source;
        std::vector<uint8> bytes;
    };
    struct Closed {
        NetAddress address;
        float age;
    };

    NetConnection* Find(int32 id);
    const NetConnection* Find(int32 id) const;
    void ResetConnection(NetConnection& c, const NetAddress& address);
    int32 QueueMessage(NetConnection& c, bool isAck, const uint8* entry, uint32 size);
    void Flush(NetConnection& c, bool force);
    bool TrySend(NetConnection& c, const std::vector<uint8>& datagram);
    void ProcessPacket(NetConnection& c, const uint8* data, uint32 size);
    void DeliverOrdered(NetConnection& c, NetQueuedMessage message);
    void DispatchMessage(NetConnection& c, int32 flags, int32 channel, int32 sequence, const uint8* data, uint32 size);
    void OnAck(NetConnection& c, uint16 a);
    void OnPacketLost(NetConnection& c, uint16 s);
    void Resend(NetConnection& c, NetPendingMessage& message);
    void Dispatch(int32 event, int32 id, const uint8* data, uint32 size, int32 sequence, int32 channel);
    uint32 InFlight(const NetConnection& c) const;

    std::vector<NetConnection> mConnections;
    std::vector<Closed> mClosed;
    std::vector<Delayed> mDelayed;
    std::vector<Handler> mHandlers;
    DatagramTap mDatagramTap;
    std::vector<uint8> mScratch;
    bool mFlushNow = false;
    int32 mNextId = 0;
    int32 mNextHandle = 1;
    // The table was full of verified peers: said once, with the datagrams of
    // new addresses refused until a record came free.
    bool mTableFullReported = false;
    uint32 mRefusedWhileFull = 0;
    uint32 mDatagramsThisUpdate = 0;
    int32 mDispatchDepth = 0;
};
