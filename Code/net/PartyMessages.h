#pragma once
// The texts of the two small UDP protocols that let a party of players travel
// together: party messages (port 10279) between a party host and its up to 4
// members, and slot queries (port 10289) from a party leader to a hosting
// machine asking for room for the whole party. Both are property text sent
// with its terminating zero; a slot query is answered with one byte, 'Y' or
// 'N'.
//
// Everything here reads texts from the network: a message that does not
// parse, names more members than a party holds, lists fewer entries than it
// counts, or asks for slots outside 1..maxPlayers is refused (false) and
// nothing of it is used. Address texts (an IPv4 address as 8 printable
// characters) that do not decode give no address, so nothing is sent.
#include "Base/Array.h"
#include "Base/String.h"
#include "Base/Types.h"

constexpr uint16 kPartyPort = 10279;
constexpr uint16 kSlotQueryPort = 10289;
// Most members of a party, the party host included.
constexpr int32 kMaxPartyMembers = 4;
constexpr float kPartyHeartbeatSeconds = 3.0f;
constexpr float kPartySilenceSeconds = 10.0f;
constexpr float kSlotReservationSeconds = 10.0f;
// Longest slot query datagram read (bytes).
constexpr uint32 kSlotQueryDatagramSize = 64;

enum PartyMessageType : int32 {
    kPartyHeartbeat = 0,
    kPartyMemberInfo = 1,
    kPartyRefusal = 2,
    kPartyLeaving = 3,
    kPartyState = 4,
    kPartyGameSession = 5,
};

// The 4 bytes of an IPv4 address (most significant first) as its 8-character
// address text, and back; false for a text that is not one.
String EncodeAddressText(const uint8 address[4]);
bool DecodeAddressText(const String& text, uint8 address[4]);

// One member of a party state message.
struct PartyMemberText {
    String name;
    String onlineId;
    String matchMakingString;
};

// A party message, as built or as read. Only the fields of its type count.
struct PartyMessage {
    int32 type = kPartyHeartbeat;
    // Member information (type 1).
    String name;
    String onlineId;
    String matchMakingString;
    // Party state (type 4).
    Array<PartyMemberText> members;
    bool gameSessionActive = false;
    // Party state and game session (types 4 and 5).
    String hostName;
    // Game session (type 5).
    String gameSessionInfo;
};

// The property text of a message (without the terminating zero).
String BuildPartyMessage(const PartyMessage& message);
// Reads a received text; false (and the message left empty) when it is not a
// well-formed party message: an unknown type, "numMembers" outside 0..4,
// lists with fewer "~"-ended entries than "numMembers".
bool ParsePartyMessage(const char* text, uint32 length, PartyMessage& out);

// Slot query text: "name" and "slots".
String BuildSlotQuery(const String& name, int32 slots);
// Reads a query; "slots" defaults to 1. False for a text that does not parse
// or slots outside 1..maxPlayers.
bool ParseSlotQuery(const char* text, uint32 length, uint32 maxPlayers, String& name, int32& slots);

// The reservations a hosting machine keeps for parties that asked for room.
class SlotReservations {
public:
    struct Reservation {
        String name;
        float age = 0.0f;
    };
    // The answer to a query ('Y' or 'N') for a session of maxPlayers with the
    // filled counts: a name holding reservations is refreshed and granted;
    // else room for all of slots beside the reservations grants and reserves
    // them. Without a session (maxPlayers 0) the answer is 'N'.
    char Answer(const String& name, int32 slots, uint32 maxPlayers, uint32 filledPublic, uint32 filledPrivate);
    // Adds reservations for a party host's own members.
    void Reserve(const String& name, int32 count);
    // Ages every reservation; those older than kSlotReservationSeconds go.
    void Age(float elapsed);
    uint32 Count() const { return uint32(mReservations.Size()); }
    void Clear() { mReservations.Clear(); }

private:
    Array<Reservation> mReservations;
};

// The answer byte of a slot query datagram: 0 granted ('Y'), 1 refused.
inline int32 SlotQueryResult(const uint8* data, uint32 size) { return size > 0 && data[0] == 'Y' ? 0 : 1; }
