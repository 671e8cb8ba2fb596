#pragma once
// The local-network discovery packets: a searching machine broadcasts a
// seek, every hosting machine that hears it answers with a response that
// describes its session, and any machine may broadcast a hail (a position
// and a text). Every packet is a bit stream: a 2-bit kind, then its fields
// packed most significant bit first with no alignment.
//
// Reading is bounded by the datagram: a field that would run past its end,
// or a count or text length larger than what is left, rejects the datagram
// before anything is sized to it.
#include "Base/String.h"
#include "Base/Types.h"
#include "net/MatchingData.h"

class BitReader;
class BitWriter;

namespace LanDiscovery {

enum PacketKind : uint32 {
    kSeekPacket = 0,
    kResponsePacket = 1,
    kHailPacket = 2,
};

constexpr uint32 kTagBytes = 18;           // "Novaspire-LANSeek" and a zero byte
constexpr uint32 kResponseTagBytes = 27;   // "Novaspire-v1.1-LANResponse" and a zero byte
constexpr uint32 kLabelBytes = 64;         // the build description, zero-padded
// 2 + 8 * (18 + 64) = 658 bits.
constexpr uint32 kSeekBytes = 83;
// Shorter responses are refused before their fields are read.
constexpr uint32 kResponseMinBytes = 91;
// Datagrams longer than this are not received.
constexpr uint32 kReceiveBytes = 256;

extern const char kSeekTag[kTagBytes];
extern const char kResponseTag[kResponseTagBytes];

// The build description carried in seeks and responses.
const char* GetLocalBuildLabel();

// What a hail carries: the sender's position and text, and (LAN variant)
// the game port of its session.
struct HailRecord {
    float position[4] = {0, 0, 0, 0};
    String senderIp;
    String text;
    uint16 port = 0;
    bool IsValid() const { return port != 65535 && !senderIp.IsEmpty(); }
};

// The 2-bit kind at the start of a datagram; false when the datagram is empty.
bool ReadKind(BitReader& reader, uint32& kind);

void WriteSeek(BitWriter& writer);
// After the kind: true for a seek of this product and (unless verifyLabel
// is false) this build. datagramBytes is the size of the whole datagram.
bool ReadSeek(BitReader& reader, uint32 datagramBytes, bool verifyLabel);

// The response for a session: tag, label, settings, host name, filled
// private and filled public counts; then the game port when withPort.
void WriteResponse(BitWriter& writer, const MatchingServiceData::Session& session, bool withPort, uint16 port);
// After the kind: fills the session's settings (matchType LAN), host name
// and counts, and the port when withPort; false (session untouched) for a
// datagram that is not a well-formed response of this product and build.
bool ReadResponse(BitReader& reader, uint32 datagramBytes, bool verifyLabel, MatchingServiceData::Session& session,
                  bool withPort, uint16* port);

void WriteHail(BitWriter& writer, const float position[4], const String& text, bool withPort, uint16 port);
// After the kind: the position, the text and (withPort) the port; false for
// a datagram that ends early or holds an over-long text.
bool ReadHail(BitReader& reader, HailRecord& hail, bool withPort);

// A bounded read of an archive String (32-bit length, then the bytes).
bool ReadText(BitReader& reader, String& text);
// Settings in archive order, every count and length checked against the data left.
bool ReadSettings(BitReader& reader, MultiplayerData::MultiplayerSettings& settings);

}  // namespace LanDiscovery
