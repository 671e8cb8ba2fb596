#include "net/UDPDriver.h"

#include <deque>
#include <map>

#include "Base/Log.h"
#include "net/ChangeMask.h"
#include "types/Serializers.h"
#include "types/TypeDecl.h"

NS_IMPLEMENT_CLASS(UDPDriver, NetDriverImpl, "/NE/Types/Net/")

BoolSetting gEnableLocalBinding("Net", "EnableLocalBinding", 0, true);

namespace {

constexpr uint32 kLocalQueueMaxDatagrams = 4096;
constexpr uint32 kLocalQueueMaxBytes = 4u << 20;
constexpr uint32 kUdpMaxReadsPerReceive = 4096;

struct LocalDatagram {
    uint16 sourcePort;
    uint16 sourceExtra;
    std::vector<uint8> bytes;
};

struct LocalBinding {
    SocketHandle socket = kInvalidSocket;
    std::deque<LocalDatagram> queue;
    uint32 queuedBytes = 0;
};

// Key: bound port, then the address's extra number.
using LocalBindingTable = std::map<std::pair<uint16, uint16>, LocalBinding>;

LocalBindingTable& GetLocalBindingTable() {
    static LocalBindingTable* table = new LocalBindingTable();
    return *table;
}

LocalBinding* FindLocalBindingBySocket(SocketHandle socket) {
    for (auto& [key, binding] : GetLocalBindingTable())
        if (binding.socket == socket) return &binding;
    return nullptr;
}

void ReportSocketFailure(const char* what, int32 code) {
    gLogNet.Begin(kLogError) << "UDP driver: " << what << ": " << DescribeSocketError(code).CStr() << "\n";
}

}  // namespace

void UDPDriver::SerializeProperties(Archive& ar) {
    NetDriverImpl::SerializeProperties(ar);
    NS_PROPERTY(ar, mLoopbackOnly, "Only allow local loopback connections");
}

UDPDriver::UDPDriver() { mReceiveBuffer.resize(kNetMaxDatagram); }

UDPDriver::~UDPDriver() {
    if (mSocket != -1) CloseSocket(mSocket);
    mSocket = -1;
}

uint32 UDPDriver::GetLocalQueuedCount() {
    uint32 count = 0;
    for (auto& [key, binding] : GetLocalBindingTable()) count += uint32(binding.queue.size());
    return count;
}

bool UDPDriver::ParseAddress(const char* addressText, NetAddress& out) { return out.Parse(addressText); }

bool UDPDriver::IsLocalConnection(int32 id) const {
    if (!gEnableLocalBinding.Get()) return false;
    const NetConnection* c = GetConnectionRecord(id);
    if (!c || !c->address.IsLoopback()) return false;
    // Served inside this process: a socket of ours is bound to that port.
    return GetLocalBindingTable().count({c->address.mPort, c->address.mExtra}) != 0;
}

int32 UDPDriver::OpenSocket(int32 flags, const char* addressText, int32 port) {
    mLastOpenFlags = flags;
    const SocketHandle socket = OpenUdpSocket();
    if (socket == kInvalidSocket) {
        mLastSocketError = GetSocketError();
        ReportSocketFailure("cannot create a socket", mLastSocketError);
        return -1;
    }
    if (flags & kSocketReuse) EnableAddressReuse(socket);
    if (flags & kSocketBroadcast) EnableBroadcast(socket);
    if (flags & kSocketNonBlocking) SetSocketNonBlocking(socket);

    const bool localBinding = gEnableLocalBinding.Get();
    const bool bindStep = (flags & kSocketBind) || localBinding;
    bool bound = false;
    if (bindStep) {
        NetAddress address;
        address.mPort = port != 0xFFFF ? uint16(port) : 0;
        if (addressText && *addressText) address.Parse(addressText);
        SocketAddressV4 record;
        address.ToSockaddr(record);
        const uint32 first = record.port;
        uint32 tried = first;
        for (uint32 k = 0; k <= 16 && !bound; ++k) {
            tried = first + k;
            if (tried > 0xFFFF) break;
            record.port = uint16(tried);
            bound = BindSocket(socket, record);
            if (first == 0) break;  // the system picks: no search
        }
        if (!bound) {
            mLastSocketError = GetSocketError();
            ReportSocketFailure("cannot bind", mLastSocketError);
            if (ClassifySocketError(mLastSocketError) == SocketErrorKind::kInvalidArgument) {
                SocketAddressV4 any;
                any.port = uint16(std::min<uint32>(tried, 0xFFFF));
                bound = BindSocket(socket, any);
                if (!bound) {
                    mLastSocketError = GetSocketError();
                    ReportSocketFailure("cannot bind to any address", mLastSocketError);
                }
            }
        }
    }
    SocketAddressV4 boundAddress;
    const bool known = bound && GetSocketAddress(socket, boundAddress);
    if (localBinding && known) {
        LocalBinding& entry = GetLocalBindingTable()[{boundAddress.port, uint16(0)}];
        entry = LocalBinding();
        entry.socket = socket;
    }
    if (bindStep) {
        if (known) {
            NetAddress own;
            own.FromSockaddr(boundAddress);
            mAddressText = own.ToString();
        } else {
            ReportSocketFailure("cannot read the bound address", GetSocketError());
        }
    }
    int32 accepted = 65536;
    if (!SetReceiveBufferSize(socket, accepted)) {
        accepted = 32768;
        SetReceiveBufferSize(socket, accepted);
    }
    if (!SetSendBufferSize(socket, accepted)) SetSendBufferSize(socket, 32768);
    return socket;
}

void UDPDriver::CloseSocket(int32 socket) {
    LocalBindingTable& table = GetLocalBindingTable();
    for (auto it = table.begin(); it != table.end();) {
        if (it->second.socket == socket)
            it = table.erase(it);
        else
            ++it;
    }
    CloseSocketHandle(socket);
}

int32 UDPDriver::SendTo(int32 socket, const NetAddress& to, const uint8* data, uint32 size) {
    if (gEnableLocalBinding.Get() && to.IsLoopback()) {
        LocalBindingTable& table = GetLocalBindingTable();
        auto it = table.find({to.mPort, to.mExtra});
        SocketAddressV4 own;
        if (it != table.end() && GetSocketAddress(socket, own)) {
            LocalBinding& entry = it->second;
            // A full queue loses the datagram, as the network would.
            if (entry.queue.size() < kLocalQueueMaxDatagrams && entry.queuedBytes + size <= kLocalQueueMaxBytes) {
                entry.queue.push_back(LocalDatagram{own.port, 0, std::vector<uint8>(data, data + size)});
                entry.queuedBytes += size;
            }
            return 0;
        }
    }
    SocketAddressV4 record;
    to.ToSockaddr(record);
    ++mSystemSends;
    const int32 sent = SendDatagram(socket, data, size, record);
    if (sent == int32(size)) return 0;
    mLastSocketError = GetSocketError();
    ReportSocketFailure("send failed", mLastSocketError);
    mError = 1;
    return 1;
}

void UDPDriver::DeliverLocal(int32 socket) {
    LocalBinding* entry = FindLocalBindingBySocket(socket);
    if (!entry || entry->queue.empty()) return;
    std::deque<LocalDatagram> queue;
    queue.swap(entry->queue);
    entry->queuedBytes = 0;
    for (LocalDatagram& d : queue) {
        if (d.bytes.size() < 2) continue;
        NetAddress source;
        source.mAddress[0] = 127;
        source.mAddress[3] = 1;
        source.mPort = d.sourcePort;
        source.mExtra = d.sourceExtra;
        OnDatagram(source, d.bytes.data(), uint32(d.bytes.size()));
    }
}

bool UDPDriver::Receive(int32 socket) {
    if (socket < 0) return false;
    for (uint32 reads = 0; reads < kUdpMaxReadsPerReceive; ++reads) {
        DeliverLocal(socket);
        const PollResult poll = PollReadable(socket);
        if (poll == PollResult::kBadSocket) {
            mLastSocketError = GetSocketError();
            ReportSocketFailure("bad socket", mLastSocketError);
            return false;
        }
        if (poll != PollResult::kReadable) return true;
        uint32 size = 0;
        SocketAddressV4 from;
        const ReceiveResult result = ReceiveDatagram(socket, mReceiveBuffer.data(), kNetMaxDatagram, size, from);
        if (result == ReceiveResult::kOversized) continue;  // dropped; the next one is read
        if (result == ReceiveResult::kReceived) {
            if (size < 2) continue;
            NetAddress source;
            source.FromSockaddr(from);
            if (mLoopbackOnly && !source.IsLoopback()) continue;
            OnDatagram(source, mReceiveBuffer.data(), size);
            continue;
        }
        mLastSocketError = GetSocketError();
        switch (ClassifySocketError(mLastSocketError)) {
            case SocketErrorKind::kWouldBlock: return true;
            case SocketErrorKind::kBadSocket:
                ReportSocketFailure("bad socket", mLastSocketError);
                return false;
            default:
                if (mLastSocketError) ReportSocketFailure("receive failed", mLastSocketError);
                mError = 2;
                return true;
        }
    }
    return true;
}
