#include "net/NetDriverImpl.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Base/Log.h"
#include "Base/Random.h"
#include "net/ChangeMask.h"
#include "types/Serializers.h"
#include "types/Setting.h"
#include "types/TypeDecl.h"

NS_IMPLEMENT_ABSTRACT_CLASS(NetDriverImpl, NetDriver, "/NE/Types/Net/")

FloatSetting gNetTimeOutMultiplier("NetDriver", "NetTimeOutMultiplier", 0, 1.0f);

namespace {

constexpr uint32 kSequenceWrap = 32768;
constexpr uint32 kMaxAckOnly = 1024;

uint16 ReadLE16(const uint8* p) { return uint16(p[0] | (p[1] << 8)); }
void AppendLE16(std::vector<uint8>& out, uint16 v) {
    out.push_back(uint8(v));
    out.push_back(uint8(v >> 8));
}
int32 ReadLE32(const uint8* p) { return int32(uint32(p[0]) | (uint32(p[1]) << 8) | (uint32(p[2]) << 16) | (uint32(p[3]) << 24)); }
void AppendLE32(std::vector<uint8>& out, int32 v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8(uint32(v) >> (8 * i)));
}

// Distance from a to b going forward in 15-bit datagram sequences.
uint32 SequenceAhead(uint16 from, uint16 to) { return (uint32(to) + kSequenceWrap - uint32(from)) % kSequenceWrap; }

// Ordered sequences: "ahead" by the plain difference of the 16-bit values.
bool OrderedAhead(uint16 q, uint16 e) {
    const int32 d = int32(q) - int32(e);
    return (d > 0 && d < 16383) || d < -16383;
}

uint16 MessageHeader(int32 channel, uint32 length, int32 flags) {
    return uint16(((uint32(channel) & 3u) << 14) | ((length & 0x7FFu) << 3) | (uint32(flags) & 7u));
}

}  // namespace

NetDriverImpl::NetDriverImpl() {
    // Records are never moved, so handlers may keep using one while another
    // is created.
    mConnections.reserve(kNetMaxConnections);
    mScratch.reserve(kNetMaxDatagram);
}

NetDriverImpl::~NetDriverImpl() = default;

// ---------------------------------------------------------------------------
// Opening

namespace {

// A loaded value inside [low, high]; NaN gives the previous value.
void KeepInRange(float& value, float previous, float low, float high) {
    value = std::isnan(value) ? previous : std::clamp(value, low, high);
}

}  // namespace

void NetDriverImpl::SerializeProperties(Archive& ar) {
    NetDriver::SerializeProperties(ar);
    const float before[5] = {mSimPacketLoss, mSimLatency, mReliableResendTimeout, mUnreliableAckTimeout, mKeepAliveTime};
    NS_PROPERTY(ar, mSimPacketLoss, "Packet loss simulation", PropRange(0.0f, 0.9f));
    NS_PROPERTY(ar, mSimLatency, "Delay to add to packets", PropRange(0.0f, 5.0f));
    NS_PROPERTY(ar, mReliableResendTimeout, "Time-out to resend un-acknowledged data [secs]", PropRange(1.0f, 600.0f));
    NS_PROPERTY(ar, mUnreliableAckTimeout, "Time-out to internally 'nack' [secs]", PropRange(1.0f, 600.0f));
    NS_PROPERTY(ar, mKeepAliveTime, "Max time between packets [secs], 0 = send every frame", PropRange(0.0f, 2.0f));
    if (!ar.IsLoading()) return;
    KeepInRange(mSimPacketLoss, before[0], 0.0f, 0.9f);
    KeepInRange(mSimLatency, before[1], 0.0f, 5.0f);
    KeepInRange(mReliableResendTimeout, before[2], 1.0f, 600.0f);
    KeepInRange(mUnreliableAckTimeout, before[3], 1.0f, 600.0f);
    KeepInRange(mKeepAliveTime, before[4], 0.0f, 2.0f);
}

bool NetDriverImpl::Open(const char* addressText, int32 socketFlags) {
    mAddressText = String(addressText ? addressText : "");
    if (mSocket != -1) CloseSocket(mSocket);
    mClientOnly = false;
    mSocket = OpenSocket(socketFlags | kSocketBind | kSocketBroadcast | kSocketNonBlocking, mAddressText.CStr(), 0xFFFF);
    return mSocket != -1;
}

bool NetDriverImpl::OpenClientSocket(int32 socketFlags, int32 port, uint32 connectionSlots) {
    if (mSocket != -1) CloseSocket(mSocket);
    mClientOnly = true;
    mConnectionSlots = connectionSlots;
    mSocket = OpenSocket(socketFlags | kSocketBroadcast | kSocketNonBlocking, "", port);
    return mSocket != -1;
}

void NetDriverImpl::SetSimulation(float packetLoss, float latency) {
    mSimPacketLoss = std::clamp(packetLoss, 0.0f, 0.9f);
    mSimLatency = std::clamp(latency, 0.0f, 5.0f);
}

bool NetDriverImpl::IsLocalConnection(int32) const { return false; }

// ---------------------------------------------------------------------------
// Connections

NetConnection* NetDriverImpl::Find(int32 id) {
    if (id < 0) return nullptr;
    for (NetConnection& c : mConnections)
        if (c.id == id) return &c;
    return nullptr;
}

const NetConnection* NetDriverImpl::Find(int32 id) const { return const_cast<NetDriverImpl*>(this)->Find(id); }
const NetConnection* NetDriverImpl::GetConnectionRecord(int32 id) const { return Find(id); }

int32 NetDriverImpl::GetConnection(const char* addressText) {
    NetAddress address;
    if (!addressText || !ParseAddress(addressText, address)) return -1;
    return FindOrCreateConnection(address, true);
}

bool NetDriverImpl::WasClosedRecently(const NetAddress& address) const {
    for (const Closed& closed : mClosed)
        if (closed.address.Equals(address)) return true;
    return false;
}

int32 NetDriverImpl::FindConnection(const NetAddress& address) const {
    for (const NetConnection& c : mConnections)
        if (c.address.Equals(address)) return c.id;
    return -1;
}

void NetDriverImpl::ResetConnection(NetConnection& c, const NetAddress& address) {
    c.closed = false;
    c.address = address;
    c.outgoing.clear();
    c.unacked.clear();
    c.receiveQueue.clear();
    c.ackOnly.clear();
    c.sendQueue.clear();
    c.reassembly.clear();
    c.reassemblyTotal = -1;
    c.needsAck = false;
    c.lost = c.acked = 0;
    c.window = 0;
    c.timeSinceReceive = 0;
    c.ackWait = 0;
    c.nextSequence = c.nextOrdered = c.nextExpected = kNetFirstSequence;
    c.lastUsed = c.lastConfirmed = kNetFirstSequence - 1;
    c.verified = false;
    c.bytesReceived = c.bytesSent = 0;
    Dispatch(NET_EVENT_CONNECTED, c.id, mScratch.data(), 0, -1, kNetAnyChannel);
}

int32 NetDriverImpl::FindOrCreateConnection(const NetAddress& address, bool locallyOpened) {
    for (NetConnection& c : mConnections) {
        if (!c.address.Equals(address)) continue;
        if (c.closed && c.linger <= 0) ResetConnection(c, address);
        if (locallyOpened) c.opened = true;
        return c.linger > 0 ? -1 : c.id;
    }
    // A client socket talks only to the peers it opened.
    if (!locallyOpened && mClientOnly) return -1;
    NetConnection* slot = nullptr;
    if (mConnections.size() < kNetMaxConnections) {
        mConnections.emplace_back();
        slot = &mConnections.back();
    } else {
        // Full: the slot of a closed record whose linger is over is taken
        // for the new address under a new id; failing that, the oldest peer
        // that has not been verified gives up its record (silent or spoofed
        // peers never keep a real one out).
        NetConnection* oldest = nullptr;
        for (NetConnection& c : mConnections) {
            if (c.closed && c.linger <= 0) {
                slot = &c;
                break;
            }
            if (!c.closed && !c.verified && !c.opened && (!oldest || c.id < oldest->id)) oldest = &c;
        }
        if (!slot && oldest) {
            const int32 displaced = oldest->id;
            CloseConnection(displaced, false);
            for (NetConnection& c : mConnections)
                if (c.id == displaced) slot = &c;
        }
        if (!slot) {
            if (!mTableFullReported) {
                mTableFullReported = true;
                gLogNet.Begin(kLogWarning) << "Net: all " << kNetMaxConnections
                                           << " connection records are held by verified peers; datagrams from new "
                                              "addresses are refused until one comes free\n";
            }
            ++mRefusedWhileFull;
            return -1;
        }
        *slot = NetConnection();
    }
    if (mTableFullReported) {
        gLogNet.Begin(kLogInfo) << "Net: a connection record came free; " << mRefusedWhileFull
                                << " datagram(s) from new addresses were refused while the table was full\n";
        mTableFullReported = false;
        mRefusedWhileFull = 0;
    }
    slot->address = address;
    slot->opened = locallyOpened;
    slot->id = mNextId++;
    slot->outgoing.reserve(kNetMaxDatagram);
    slot->timeout = gNetTimeOutMultiplier.Get() * 4.0f;
    Dispatch(NET_EVENT_CONNECTED, slot->id, mScratch.data(), 0, -1, kNetAnyChannel);
    return slot->id;
}

void NetDriverImpl::CloseConnection(int32 id, bool linger) {
    NetConnection* c = Find(id);
    if (!c || c->closed) return;
    mClosed.push_back(Closed{c->address, 0.0f});
    Flush(*c, true);
    c->closed = true;
    c->linger = linger ? kNetLingerSeconds : -1.0f;
    c->unacked.clear();
    c->receiveQueue.clear();
    c->sendQueue.clear();
    c->reassembly.clear();
    c->reassemblyTotal = -1;
    Dispatch(NET_EVENT_DISCONNECTED, id, mScratch.data(), 0, -1, kNetAnyChannel);
}

int32 NetDriverImpl::GetConnectionStatus(int32 id) const {
    const NetConnection* c = Find(id);
    if (!c) return kNetStatusInvalid;
    if (c->closed) return kNetStatusDead;
    if (c->backoff > 1.0f) return kNetStatusNoResponse;
    if (c->lost > c->acked || c->lossEstimate > 0.05f) return kNetStatusPoor;
    return kNetStatusGood;
}

bool NetDriverImpl::HasSendBudget(int32 id, uint32 bytes) const {
    const NetConnection* c = Find(id);
    return c && !c->closed && c->allowance >= bytes;
}

void NetDriverImpl::SetConnectionMaxBps(int32 id, uint32 bytesPerSecond) {
    NetConnection* c = Find(id);
    if (c && !c->closed) c->maxBps = bytesPerSecond;
}

void NetDriverImpl::SetConnectionTimeout(int32 id, float seconds) {
    if (NetConnection* c = Find(id)) c->timeout = gNetTimeOutMultiplier.Get() * seconds;
}

void NetDriverImpl::SetConnectionVerified(int32 id) {
    if (NetConnection* c = Find(id)) c->verified = true;
}

// ---------------------------------------------------------------------------
// Handlers

int32 NetDriverImpl::AddHandler(NetHandler handler, int32 eventMask, int32 channel) {
    mHandlers.push_back(Handler{std::move(handler), eventMask, channel, mNextHandle});
    return mNextHandle++;
}

void NetDriverImpl::RemoveHandler(int32 handle) {
    for (Handler& h : mHandlers)
        if (h.handle == handle) h.fn = nullptr;
}

void NetDriverImpl::Dispatch(int32 event, int32 id, const uint8* data, uint32 size, int32 sequence, int32 channel) {
    ++mDispatchDepth;
    const NetEvent record{event, id, data, size, sequence, channel};
    // By index: a handler may add handlers while it runs.
    for (size_t i = 0; i < mHandlers.size(); ++i) {
        if (!mHandlers[i].fn) continue;
        const Handler& h = mHandlers[i];
        if (!(event & h.mask)) continue;
        if (channel != h.channel && h.channel != kNetAnyChannel && channel != kNetAnyChannel) continue;
        NetHandler fn = h.fn;
        fn(record);
    }
    if (--mDispatchDepth == 0)
        mHandlers.erase(std::remove_if(mHandlers.begin(), mHandlers.end(), [](const Handler& h) { return !h.fn; }),
                        mHandlers.end());
}

// ---------------------------------------------------------------------------
// Sending

int32 NetDriverImpl::SendToConnection(const uint8* data, uint32 size, const char* addressText) {
    return SendPacket(data, size, GetConnection(addressText), NET_SEND_RELIABLE | NET_SEND_ORDERED, 2);
}

int32 NetDriverImpl::SendPacket(const uint8* data, uint32 size, int32 id, int32 flags, int32 channel) {
    NetConnection* c = Find(id);
    if (!c || c->closed) return -1;
    if (channel == kNetAnyChannel) channel = 3;
    if (channel != 2 && channel != 3) return -1;
    flags &= 7;
    if (size > kNetMaxMessagePayload) {
        if (!c->verified || size > kNetMaxSplitPayload) return -1;
        std::vector<uint8> header;
        AppendLE32(header, flags);
        AppendLE32(header, channel);
        AppendLE32(header, int32(size));
        int32 result = SendPacket(header.data(), 12, id, 7, kNetAnyChannel);
        for (uint32 offset = 0; offset < size && result != -1; offset += kNetFragmentPiece)
            result = SendPacket(data + offset, std::min(kNetFragmentPiece, size - offset), id, 7, kNetAnyChannel);
        return result;
    }
    const uint16 header = MessageHeader(channel, size, flags);
    std::vector<uint8> entry;
    entry.reserve(size + 4);
    AppendLE16(entry, header);
    uint16 ordered = 0;
    if (flags & NET_SEND_ORDERED) {
        ordered = c->nextOrdered++;
        AppendLE16(entry, ordered);
    }
    if (size) entry.insert(entry.end(), data, data + size);
    const int32 sequence = QueueMessage(*c, false, entry.data(), uint32(entry.size()));
    c->lastUsed = uint16(sequence);
    if (flags & (NET_SEND_RELIABLE | NET_SEND_ORDERED)) {
        NetPendingMessage pending;
        pending.payload.assign(data, data + size);
        pending.lastSequence = pending.firstSequence = uint16(sequence);
        pending.orderedSequence = ordered;
        pending.header = header;
        c->unacked.push_back(std::move(pending));
        mFlushNow = true;
    }
    return sequence;
}

int32 NetDriverImpl::QueueMessage(NetConnection& c, bool isAck, const uint8* entry, uint32 size) {
    if (c.outgoing.size() + size > kNetMaxDatagram) Flush(c, true);
    if (c.outgoing.empty()) AppendLE16(c.outgoing, c.nextSequence);
    const int32 sequence = c.nextSequence;
    c.outgoing.insert(c.outgoing.end(), entry, entry + size);
    if (!isAck) c.needsAck = true;
    if (c.outgoing.size() >= kNetMaxDatagram) Flush(c, true);
    c.allowance = c.allowance > size ? c.allowance - size : 0;
    return sequence;
}

bool NetDriverImpl::TrySend(NetConnection& c, const std::vector<uint8>& datagram) {
    const bool local = IsLocalConnection(c.id);
    if (!local && c.window + float(datagram.size()) > kNetSendWindowBytes) return false;
    // An unverified peer never gets more bytes than it sent.
    if (!c.verified && c.bytesSent + datagram.size() > c.bytesReceived) return false;
    if (!local) c.window += float(datagram.size());
    c.bytesSent += datagram.size();
    SendTo(mSocket, c.address, datagram.data(), uint32(datagram.size()));
    return true;
}

void NetDriverImpl::Flush(NetConnection& c, bool force) {
    if (c.outgoing.empty()) return;
    const bool local = IsLocalConnection(c.id);
    if (!force && !mFlushNow && !local && c.outgoing.size() < kNetMaxDatagram && c.timeSinceFlush < mKeepAliveTime)
        return;
    c.timeSinceFlush = 0;
    mFlushNow = false;
    if (!c.sendQueue.empty() || !TrySend(c, c.outgoing)) {
        if (c.sendQueue.size() >= kNetMaxSendQueue) {
            gLogNet.Begin(kLogWarning) << "Net: send queue of " << c.address.ToString().CStr() << " overran; closing\n";
            c.outgoing.clear();
            c.needsAck = false;
            CloseConnection(c.id, false);
            return;
        }
        c.sendQueue.push_back(c.outgoing);
    }
    const uint16 s = ReadLE16(c.outgoing.data());
    if (!c.needsAck) {
        if (s == (c.lastConfirmed + 1) % kSequenceWrap) {
            c.lastConfirmed = s;
        } else {
            if (c.ackOnly.size() >= kMaxAckOnly) c.ackOnly.erase(c.ackOnly.begin());
            c.ackOnly.push_back(s);
        }
    }
    c.nextSequence = uint16((s + 1) % kSequenceWrap);
    c.outgoing.clear();
    c.needsAck = false;
}

void NetDriverImpl::Resend(NetConnection& c, NetPendingMessage& message) {
    ++c.resends;
    std::vector<uint8> entry;
    AppendLE16(entry, message.header);
    if (message.header & NET_SEND_ORDERED) AppendLE16(entry, message.orderedSequence);
    entry.insert(entry.end(), message.payload.begin(), message.payload.end());
    const int32 sequence = QueueMessage(c, false, entry.data(), uint32(entry.size()));
    message.lastSequence = uint16(sequence);
    c.lastUsed = uint16(sequence);
    ++message.resendCount;
    message.timeSinceSent = 0;
}

// ---------------------------------------------------------------------------
// Receiving

void NetDriverImpl::OnDatagram(const NetAddress& source, const uint8* data, uint32 size) {
    if (++mDatagramsThisUpdate > kNetMaxDatagramsPerUpdate) return;
    if (std::fabs(mSimPacketLoss) > 0.000001f && mSimPacketLoss > RandomFloat()) return;
    if (mDatagramTap) mDatagramTap(source, data, size);
    const int32 id = FindOrCreateConnection(source, false);
    NetConnection* c = Find(id);
    if (!c) return;
    c->bytesReceived += size;
    if (mSimLatency > 0) {
        if (mDelayed.size() < kNetMaxDelayed) mDelayed.push_back(Delayed{mSimLatency, source, std::vector<uint8>(data, data + size)});
    } else {
        ProcessPacket(*c, data, size);
    }
    c->timeSinceReceive = 0;
    if (c->backoff > 1.0f) c->backoff = std::clamp(c->backoff - 0.25f, 1.0f, 10.0f);
}

void NetDriverImpl::ProcessPacket(NetConnection& c, const uint8* data, uint32 size) {
    if (size < 2 || c.closed) return;
    const int32 id = c.id;
    Dispatch(NET_EVENT_PACKET, id, data, size, -1, kNetAnyChannel);
    const uint16 s = ReadLE16(data) & 0x7FFF;
    bool hadMessage = false;
    uint32 offset = 2;
    while (offset + 2 <= size && !c.closed) {
        const uint16 word = ReadLE16(data + offset);
        offset += 2;
        if (!(word & 0x8000)) {
            OnAck(c, word & 0x7FFF);
            Dispatch(NET_EVENT_DELIVERED, id, mScratch.data(), 0, word & 0x7FFF, kNetAnyChannel);
            continue;
        }
        const int32 channel = word >> 14;
        const uint32 length = (word >> 3) & 0x7FF;
        const int32 flags = word & 7;
        uint16 ordered = 0;
        if (flags & NET_SEND_ORDERED) {
            if (offset + 2 > size) break;
            ordered = ReadLE16(data + offset);
            offset += 2;
        }
        // An entry running past the datagram ends the parse.
        if (offset + length > size) break;
        hadMessage = true;
        const uint8* payload = data + offset;
        offset += length;
        if (flags & NET_SEND_ORDERED) {
            DeliverOrdered(c, NetQueuedMessage{ordered, uint16(flags), channel, s, std::vector<uint8>(payload, payload + length)});
        } else {
            DispatchMessage(c, flags & ~NET_SEND_FRAGMENT, channel, s, payload, length);
        }
    }
    if (hadMessage && !c.closed) {
        uint8 ack[2] = {uint8(s), uint8(s >> 8)};
        QueueMessage(c, true, ack, 2);
    }
}

void NetDriverImpl::DeliverOrdered(NetConnection& c, NetQueuedMessage message) {
    const uint16 q = message.orderedSequence;
    if (q == c.nextExpected) {
        DispatchMessage(c, message.flags, message.channel, message.sequence, message.payload.data(), uint32(message.payload.size()));
        c.nextExpected = uint16(c.nextExpected + 1);
        while (!c.closed && !c.receiveQueue.empty() && c.receiveQueue.front().orderedSequence == c.nextExpected) {
            NetQueuedMessage next = std::move(c.receiveQueue.front());
            c.receiveQueue.erase(c.receiveQueue.begin());
            DispatchMessage(c, next.flags, next.channel, 0, next.payload.data(), uint32(next.payload.size()));
            c.nextExpected = uint16(c.nextExpected + 1);
        }
        return;
    }
    if (!OrderedAhead(q, c.nextExpected)) return;  // already delivered
    const uint16 e = c.nextExpected;
    auto key = [e](uint16 v) { return uint16(v - e); };
    auto at = std::lower_bound(c.receiveQueue.begin(), c.receiveQueue.end(), key(q),
                               [&](const NetQueuedMessage& m, uint16 k) { return key(m.orderedSequence) < k; });
    if (at != c.receiveQueue.end() && at->orderedSequence == q) return;  // a repeat
    if (c.receiveQueue.size() >= kNetMaxReceiveQueue) {
        // Dropping would lose a message the peer already counts as
        // delivered: the connection cannot go on.
        gLogNet.Begin(kLogWarning) << "Net: receive queue of " << c.address.ToString().CStr() << " overran; closing\n";
        CloseConnection(c.id, false);
        return;
    }
    c.receiveQueue.insert(at, std::move(message));
}

void NetDriverImpl::DispatchMessage(NetConnection& c, int32 flags, int32 channel, int32 sequence, const uint8* data,
                                    uint32 size) {
    if (!(flags & NET_SEND_FRAGMENT)) {
        Dispatch(NET_EVENT_MESSAGE, c.id, data, size, sequence, channel);
        return;
    }
    if (c.reassemblyTotal == -1) {
        const int32 total = size == 12 ? ReadLE32(data + 8) : -1;
        const int32 innerChannel = size == 12 ? ReadLE32(data + 4) : -1;
        if (size != 12 || (innerChannel != 2 && innerChannel != 3) || total <= int32(kNetMaxMessagePayload) ||
            total > int32(kNetMaxSplitPayload) || !c.verified) {
            gLogNet.Begin(kLogWarning) << "Net: bad split payload from " << c.address.ToString().CStr() << "; closing\n";
            CloseConnection(c.id, false);
            return;
        }
        c.reassemblyFlags = ReadLE32(data);
        c.reassemblyChannel = innerChannel;
        c.reassemblyTotal = total;
        c.reassembly.clear();
        return;
    }
    if (c.reassembly.size() + size > uint32(c.reassemblyTotal)) {
        gLogNet.Begin(kLogWarning) << "Net: split payload from " << c.address.ToString().CStr() << " overran; closing\n";
        CloseConnection(c.id, false);
        return;
    }
    c.reassembly.insert(c.reassembly.end(), data, data + size);
    if (c.reassembly.size() < uint32(c.reassemblyTotal)) return;
    std::vector<uint8> whole;
    whole.swap(c.reassembly);
    c.reassemblyTotal = -1;
    Dispatch(NET_EVENT_MESSAGE, c.id, whole.data(), uint32(whole.size()), sequence, c.reassemblyChannel);
}

// ---------------------------------------------------------------------------
// Acknowledgements and loss

uint32 NetDriverImpl::InFlight(const NetConnection& c) const {
    const uint32 d = SequenceAhead(c.lastConfirmed, c.lastUsed);
    return d <= 16382 ? d : 0;
}

void NetDriverImpl::OnAck(NetConnection& c, uint16 a) {
    c.ackWait = 0;
    const uint32 ahead = SequenceAhead(c.lastConfirmed, a);
    const bool inWindow = ahead >= 1 && ahead <= InFlight(c);
    if (inWindow) {
        // Every datagram in the gap that carried messages is lost; the
        // ack-only ones were never going to be acknowledged.
        for (uint32 k = 1; k < ahead && !c.closed; ++k) {
            const uint16 s = uint16((c.lastConfirmed + k) % kSequenceWrap);
            auto only = std::find(c.ackOnly.begin(), c.ackOnly.end(), s);
            if (only != c.ackOnly.end()) {
                c.ackOnly.erase(only);
                continue;
            }
            ++c.lost;
            OnPacketLost(c, s);
        }
        ++c.acked;
    }
    // Late or not, the acknowledged messages are released.
    std::vector<uint16> resentFirsts;
    for (size_t i = 0; i < c.unacked.size();) {
        const NetPendingMessage& m = c.unacked[i];
        if (m.lastSequence == a || m.firstSequence == a) {
            if (m.lastSequence != m.firstSequence &&
                std::find(resentFirsts.begin(), resentFirsts.end(), m.firstSequence) == resentFirsts.end())
                resentFirsts.push_back(m.firstSequence);
            c.unacked.erase(c.unacked.begin() + ptrdiff_t(i));
        } else {
            ++i;
        }
    }
    for (uint16 first : resentFirsts) Dispatch(NET_EVENT_DELIVERED, c.id, mScratch.data(), 0, first, kNetAnyChannel);
    if (inWindow) {
        const uint16 old = c.lastConfirmed;
        c.lastConfirmed = a;
        // Ack-only sequences now behind the confirmed one are forgotten.
        c.ackOnly.erase(std::remove_if(c.ackOnly.begin(), c.ackOnly.end(),
                                       [&](uint16 s) { return SequenceAhead(old, s) <= ahead; }),
                        c.ackOnly.end());
    }
}

void NetDriverImpl::OnPacketLost(NetConnection& c, uint16 s) {
    // By index: a resend may flush, and a failing flush may close.
    for (size_t m = 0; m < c.unacked.size(); ++m)
        if (c.unacked[m].lastSequence == s) Resend(c, c.unacked[m]);
    Dispatch(NET_EVENT_LOST, c.id, mScratch.data(), 0, s, kNetAnyChannel);
}

int32 NetDriverImpl::GetUnackedCount() const {
    int32 total = 0;
    for (const NetConnection& c : mConnections) total += int32(InFlight(c));
    return total;
}

// ---------------------------------------------------------------------------
// Per frame

bool NetDriverImpl::Update(float dt) {
    mDatagramsThisUpdate = 0;
    if (mSocket == -1) return false;
    if (!Receive(mSocket)) return false;

    for (size_t i = 0; i < mDelayed.size();) {
        mDelayed[i].delay -= dt;
        if (mDelayed[i].delay > 0) {
            ++i;
            continue;
        }
        Delayed item = std::move(mDelayed[i]);
        mDelayed.erase(mDelayed.begin() + ptrdiff_t(i));
        if (NetConnection* c = Find(FindOrCreateConnection(item.source, false)))
            ProcessPacket(*c, item.bytes.data(), uint32(item.bytes.size()));
    }

    for (size_t i = 0; i < mConnections.size(); ++i) {
        NetConnection& c = mConnections[i];
        if (c.linger > 0) c.linger -= dt;
        if (c.closed) continue;
        c.lossEstimate = 0.1f * float(c.resends) + 0.9f * c.lossEstimate;
        if (c.lossEstimate < 1e-9f) c.lossEstimate = 0;
        c.resends = 0;
        c.timeSinceReceive += dt;
        c.timeSinceFlush += dt;
        if (c.timeSinceReceive > c.timeout) continue;
        bool resent = false;
        for (size_t m = 0; m < c.unacked.size(); ++m) {
            c.unacked[m].timeSinceSent += dt;
            if (c.unacked[m].timeSinceSent > mReliableResendTimeout * c.backoff) {
                Resend(c, c.unacked[m]);
                resent = true;
            }
        }
        Flush(c, false);
        if (c.closed) continue;
        if (IsLocalConnection(c.id)) {
            c.allowance = 1048576;
        } else {
            const uint32 cap = uint32(4.0 * double(c.maxBps) * dt);
            c.allowance = std::min<uint32>(cap, c.allowance + uint32(double(c.maxBps) * dt));
        }
        c.window = std::max(0.0f, c.window - kNetSendWindowBytes * dt);
        while (!c.sendQueue.empty() && TrySend(c, c.sendQueue.front())) c.sendQueue.erase(c.sendQueue.begin());
        if (c.sendQueue.empty()) {
            const uint32 inFlight = InFlight(c);
            if (c.unacked.empty() && inFlight >= 1) {
                c.ackWait += dt;
                if (c.ackWait > mUnreliableAckTimeout * c.backoff) {
                    c.ackWait = 0;
                    for (uint32 k = 1; k <= inFlight; ++k)
                        Dispatch(NET_EVENT_LOST, c.id, mScratch.data(), 0, int32((c.lastConfirmed + k) % kSequenceWrap),
                                 kNetAnyChannel);
                    c.lastConfirmed = c.lastUsed;
                    c.ackOnly.clear();
                }
            }
            if (resent) c.backoff = std::clamp(c.backoff + 0.25f, 1.0f, 10.0f);
        }
    }

    for (NetConnection& c : mConnections) {
        if (c.closed) continue;
        const float limit =
            c.verified || c.opened ? c.timeout : std::min(c.timeout, gNetTimeOutMultiplier.Get() * kNetUnverifiedSeconds);
        if (c.timeSinceReceive > limit) CloseConnection(c.id, false);
    }
    for (Closed& closed : mClosed) closed.age += dt;
    mClosed.erase(std::remove_if(mClosed.begin(), mClosed.end(), [](const Closed& c) { return c.age > kNetClosedKeepSeconds; }),
                  mClosed.end());
    return true;
}
