#pragma once
// The socket layer: the one place that talks to the operating system's
// sockets (BSD sockets with poll and non-blocking descriptors). The drivers,
// discovery and transports above use only these functions and types.
//
// Errors: a failing call leaves its code for GetSocketError, read right
// after the call. Callers tell three conditions apart (ClassifySocketError):
// would block (no data now), bad socket (the handle is not a socket) and
// invalid argument (the address cannot be used, e.g. not on this machine);
// everything else is reported with GetSocketErrorText. Nothing here logs;
// DescribeSocketError gives the text for a log line, with the system's own
// description of the code.
#include "Base/String.h"
#include "Base/Types.h"

using SocketHandle = int32;
constexpr SocketHandle kInvalidSocket = -1;

// An IPv4 peer: the address bytes in dotted order and the port in host order.
struct SocketAddressV4 {
    uint8 bytes[4] = {0, 0, 0, 0};
    uint16 port = 0;
};

enum class SocketErrorKind : int32 {
    kNone,
    kWouldBlock,
    kBadSocket,
    kInvalidArgument,
    kOther,
};

// Starts and stops the sockets library (once per process; balanced).
bool InitSockets();
void ShutdownSockets();
bool AreSocketsStarted();

int32 GetSocketError();
SocketErrorKind ClassifySocketError(int32 code);
// The fixed text "WSA error code not listed here." for every code.
const char* GetSocketErrorText(int32 code);
// The fixed text, the code and the system's description, for log lines.
String DescribeSocketError(int32 code);

int32 CloseSocketHandle(SocketHandle socket);
int32 SetSocketNonBlocking(SocketHandle socket);

// ---- datagram sockets ----

// A new UDP socket (non-blocking, close-on-exec), or kInvalidSocket.
SocketHandle OpenUdpSocket();
// Binds to the address (all-zero bytes: any interface; port 0: any port).
bool BindSocket(SocketHandle socket, const SocketAddressV4& address);
// Allows sending to broadcast addresses.
bool EnableBroadcast(SocketHandle socket);
bool EnableAddressReuse(SocketHandle socket);
// Asks for receive and send buffers of the given size; false when refused.
bool SetReceiveBufferSize(SocketHandle socket, int32 bytes);
bool SetSendBufferSize(SocketHandle socket, int32 bytes);
// The address the socket is bound to.
bool GetSocketAddress(SocketHandle socket, SocketAddressV4& address);
// Bytes sent, or -1 (GetSocketError says why).
int32 SendDatagram(SocketHandle socket, const uint8* data, uint32 size, const SocketAddressV4& to);

enum class ReceiveResult : int32 {
    kReceived,
    kNothing,    // would block: no datagram waiting
    kOversized,  // a datagram larger than the buffer arrived and was dropped
    kFailed,     // GetSocketError says why
};
// One waiting datagram into the buffer; never blocks.
ReceiveResult ReceiveDatagram(SocketHandle socket, uint8* buffer, uint32 capacity, uint32& size, SocketAddressV4& from);
// Waits up to timeoutMs (0: only looks) for the socket to become readable.
bool WaitReadable(SocketHandle socket, int32 timeoutMs);

enum class PollResult : int32 { kReadable, kNothing, kBadSocket, kFailed };
// Looks without waiting whether a datagram is waiting.
PollResult PollReadable(SocketHandle socket);

// ---- stream sockets ----

// A new TCP socket in non-blocking mode (close-on-exec), or kInvalidSocket.
SocketHandle OpenTcpSocket();
// Starts connecting; a non-blocking socket answers at once (in progress).
// 0 when connected already, -1 otherwise (GetSocketError says why).
int32 StartConnect(SocketHandle socket, const SocketAddressV4& to);
// Bytes accepted (never raises SIGPIPE), or -1 (GetSocketError says why).
int32 SendStream(SocketHandle socket, const uint8* data, uint32 size);
// Bytes received, 0 when the peer closed the stream, -1 on an error or when
// nothing is waiting (would block).
int32 ReceiveStream(SocketHandle socket, uint8* buffer, uint32 capacity);

// ---- addresses ----

// A dotted IPv4 address ("255.255.255.255" included); false for anything else.
bool ParseIPv4(const char* text, uint8 bytes[4]);
// The first IPv4 address of a host name; false when it does not resolve or
// is not a well-formed host name.
bool ResolveHostIPv4(const char* name, uint8 bytes[4]);
// This machine's host name.
bool GetLocalHostName(String& name);
