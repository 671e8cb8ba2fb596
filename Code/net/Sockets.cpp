#include "net/Sockets.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int32 gSocketStarts = 0;
thread_local int32 gLastSocketError = 0;

int32 Record(int32 result) {
    if (result < 0) gLastSocketError = errno;
    return result;
}

sockaddr_in ToSystemAddress(const SocketAddressV4& address) {
    sockaddr_in record;
    std::memset(&record, 0, sizeof(record));
    record.sin_family = AF_INET;
    record.sin_port = htons(address.port);
    std::memcpy(&record.sin_addr.s_addr, address.bytes, 4);
    return record;
}

SocketAddressV4 FromSystemAddress(const sockaddr_in& record) {
    SocketAddressV4 address;
    std::memcpy(address.bytes, &record.sin_addr.s_addr, 4);
    address.port = ntohs(record.sin_port);
    return address;
}

bool IsHostNameText(const char* name) {
    const size_t length = std::strlen(name);
    if (length == 0 || length > 253) return false;
    for (size_t i = 0; i < length; ++i) {
        const char c = name[i];
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
        if (!ok) return false;
    }
    return name[0] != '-' && name[0] != '.';
}

}  // namespace

bool InitSockets() {
    ++gSocketStarts;
    return true;
}

void ShutdownSockets() {
    if (gSocketStarts > 0) --gSocketStarts;
}

bool AreSocketsStarted() { return gSocketStarts > 0; }

int32 GetSocketError() { return gLastSocketError; }

SocketErrorKind ClassifySocketError(int32 code) {
    switch (code) {
        case 0: return SocketErrorKind::kNone;
        case EAGAIN:
#if EWOULDBLOCK != EAGAIN
        case EWOULDBLOCK:
#endif
        case EINPROGRESS: return SocketErrorKind::kWouldBlock;
        case EBADF:
        case ENOTSOCK: return SocketErrorKind::kBadSocket;
        case EINVAL:
        case EADDRNOTAVAIL: return SocketErrorKind::kInvalidArgument;
        default: return SocketErrorKind::kOther;
    }
}

const char* GetSocketErrorText(int32) { return "WSA error code not listed here."; }

String DescribeSocketError(int32 code) {
    char text[256];
    std::snprintf(text, sizeof(text), "%s (%d: %s)", GetSocketErrorText(code), int(code), std::strerror(code));
    return String(text);
}

int32 CloseSocketHandle(SocketHandle socket) { return Record(::close(socket)); }

int32 SetSocketNonBlocking(SocketHandle socket) {
    const int flags = Record(::fcntl(socket, F_GETFL, 0));
    if (flags < 0) return flags;
    return Record(::fcntl(socket, F_SETFL, flags | O_NONBLOCK));
}

SocketHandle OpenUdpSocket() {
    const int fd = Record(::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_UDP));
    return fd < 0 ? kInvalidSocket : SocketHandle(fd);
}

bool BindSocket(SocketHandle socket, const SocketAddressV4& address) {
    const sockaddr_in record = ToSystemAddress(address);
    return Record(::bind(socket, reinterpret_cast<const sockaddr*>(&record), sizeof(record))) == 0;
}

bool EnableBroadcast(SocketHandle socket) {
    const int on = 1;
    return Record(::setsockopt(socket, SOL_SOCKET, SO_BROADCAST, &on, sizeof(on))) == 0;
}

bool EnableAddressReuse(SocketHandle socket) {
    const int on = 1;
    return Record(::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on))) == 0;
}

bool SetReceiveBufferSize(SocketHandle socket, int32 bytes) {
    return Record(::setsockopt(socket, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof(bytes))) == 0;
}

bool SetSendBufferSize(SocketHandle socket, int32 bytes) {
    return Record(::setsockopt(socket, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof(bytes))) == 0;
}

bool GetSocketAddress(SocketHandle socket, SocketAddressV4& address) {
    sockaddr_in record;
    socklen_t length = sizeof(record);
    if (Record(::getsockname(socket, reinterpret_cast<sockaddr*>(&record), &length)) != 0) return false;
    if (record.sin_family != AF_INET) return false;
    address = FromSystemAddress(record);
    return true;
}

int32 SendDatagram(SocketHandle socket, const uint8* data, uint32 size, const SocketAddressV4& to) {
    const sockaddr_in record = ToSystemAddress(to);
    const ssize_t sent =
        ::sendto(socket, data, size, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&record), sizeof(record));
    if (sent < 0) gLastSocketError = errno;
    return int32(sent);
}

ReceiveResult ReceiveDatagram(SocketHandle socket, uint8* buffer, uint32 capacity, uint32& size, SocketAddressV4& from) {
    size = 0;
    sockaddr_in record;
    std::memset(&record, 0, sizeof(record));
    socklen_t length = sizeof(record);
    // MSG_TRUNC makes the call answer the datagram's real length, so an
    // oversized one is recognised (its tail is gone; it is dropped).
    const ssize_t got =
        ::recvfrom(socket, buffer, capacity, MSG_TRUNC, reinterpret_cast<sockaddr*>(&record), &length);
    if (got < 0) {
        gLastSocketError = errno;
        return ClassifySocketError(gLastSocketError) == SocketErrorKind::kWouldBlock ? ReceiveResult::kNothing
                                                                                      : ReceiveResult::kFailed;
    }
    from = FromSystemAddress(record);
    if (size_t(got) > capacity) return ReceiveResult::kOversized;
    size = uint32(got);
    return ReceiveResult::kReceived;
}

bool WaitReadable(SocketHandle socket, int32 timeoutMs) {
    pollfd entry{socket, POLLIN, 0};
    const int ready = Record(::poll(&entry, 1, timeoutMs < 0 ? 0 : timeoutMs));
    return ready > 0 && (entry.revents & POLLIN);
}

PollResult PollReadable(SocketHandle socket) {
    pollfd entry{socket, POLLIN, 0};
    const int ready = Record(::poll(&entry, 1, 0));
    if (ready < 0) return PollResult::kFailed;
    if (ready == 0) return PollResult::kNothing;
    if (entry.revents & POLLNVAL) {
        gLastSocketError = EBADF;
        return PollResult::kBadSocket;
    }
    return (entry.revents & (POLLIN | POLLERR)) ? PollResult::kReadable : PollResult::kNothing;
}

SocketHandle OpenTcpSocket() {
    const int fd = Record(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP));
    if (fd < 0) return kInvalidSocket;
    if (SetSocketNonBlocking(fd) < 0) {
        ::close(fd);
        return kInvalidSocket;
    }
    return SocketHandle(fd);
}

int32 StartConnect(SocketHandle socket, const SocketAddressV4& to) {
    const sockaddr_in record = ToSystemAddress(to);
    return Record(::connect(socket, reinterpret_cast<const sockaddr*>(&record), sizeof(record)));
}

int32 SendStream(SocketHandle socket, const uint8* data, uint32 size) {
    const ssize_t sent = ::send(socket, data, size, MSG_NOSIGNAL);
    if (sent < 0) gLastSocketError = errno;
    return int32(sent);
}

int32 ReceiveStream(SocketHandle socket, uint8* buffer, uint32 capacity) {
    const ssize_t got = ::recv(socket, buffer, capacity, 0);
    if (got < 0) gLastSocketError = errno;
    return int32(got);
}

bool ParseIPv4(const char* text, uint8 bytes[4]) {
    if (!text) return false;
    in_addr address;
    if (::inet_pton(AF_INET, text, &address) != 1) return false;
    std::memcpy(bytes, &address.s_addr, 4);
    return true;
}

bool ResolveHostIPv4(const char* name, uint8 bytes[4]) {
    if (!name || !IsHostNameText(name)) return false;
    addrinfo hints;
    std::memset(&hints, 0, sizeof(hints));
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* list = nullptr;
    if (::getaddrinfo(name, nullptr, &hints, &list) != 0 || !list) return false;
    bool found = false;
    for (addrinfo* entry = list; entry && !found; entry = entry->ai_next) {
        if (entry->ai_family != AF_INET || !entry->ai_addr) continue;
        const sockaddr_in* record = reinterpret_cast<const sockaddr_in*>(entry->ai_addr);
        std::memcpy(bytes, &record->sin_addr.s_addr, 4);
        found = true;
    }
    ::freeaddrinfo(list);
    return found;
}

bool GetLocalHostName(String& name) {
    char text[256];
    if (Record(::gethostname(text, sizeof(text) - 1)) != 0) return false;
    text[sizeof(text) - 1] = 0;
    name = String(text);
    return true;
}
