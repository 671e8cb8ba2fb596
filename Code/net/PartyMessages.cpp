#include "net/PartyMessages.h"

#include <cstring>

#include "Base/ByteBuffer.h"
#include "types/PrintableEncoding.h"
#include "types/PropertyText.h"
#include "types/PropertyTextReader.h"
#include "types/PropertyTextWriter.h"
#include "types/Serializers.h"

namespace {

constexpr uint32 kAddressTextLength = 8;
constexpr char kListEnd = '~';

// True for a character the printable encoding writes.
bool IsPrintableCode(char c) {
    if (c == '`' || c == 'a') return true;
    return c >= 32 && c < 96 && c != '\\' && c != '"';
}

// Joins the values, each followed by "~".
String JoinPartyList(const Array<PartyMemberText>& members, String PartyMemberText::*field) {
    String out;
    for (const PartyMemberText& member : members) {
        out += member.*field;
        out += kListEnd;
    }
    return out;
}

// Takes the text up to the next "~" from the list (and the "~"); false when
// the list has no further "~".
bool TakePartyListEntry(String& list, String& entry) {
    const char* end = std::strchr(list.CStr(), kListEnd);
    if (!end) return false;
    const uint32 length = uint32(end - list.CStr());
    entry = String(list.CStr(), length);
    list = String(end + 1);
    return true;
}

}  // namespace

String EncodeAddressText(const uint8 address[4]) {
    String out;
    EncodePrintable(address, 4, out);
    return out;
}

bool DecodeAddressText(const String& text, uint8 address[4]) {
    std::memset(address, 0, 4);
    if (text.Length() != kAddressTextLength) return false;
    for (uint32 i = 0; i < kAddressTextLength; ++i)
        if (!IsPrintableCode(text.CStr()[i])) return false;
    ByteBuffer bytes;
    DecodePrintable(text, bytes);
    // The two filler bytes of a written address are zero; an address of
    // nobody is no destination either.
    if (bytes.Size() != 6 || bytes.Data()[4] != 0 || bytes.Data()[5] != 0) return false;
    if ((bytes.Data()[0] | bytes.Data()[1] | bytes.Data()[2] | bytes.Data()[3]) == 0) return false;
    std::memcpy(address, bytes.Data(), 4);
    return true;
}

String BuildPartyMessage(const PartyMessage& message) {
    PropertyTextWriter writer(PTF_WRITE_ALL);
    writer.Begin();
    int32 type = message.type;
    NS_PROPERTY_NAMED(writer, "type", type, "");
    if (message.type == kPartyMemberInfo) {
        String name = message.name, onlineId = message.onlineId, matchMaking = message.matchMakingString;
        NS_PROPERTY_NAMED(writer, "name", name, "");
        NS_PROPERTY_NAMED(writer, "onlineId", onlineId, "");
        NS_PROPERTY_NAMED(writer, "matchMakingString", matchMaking, "");
    } else if (message.type == kPartyState) {
        int32 count = int32(message.members.Size());
        String names = JoinPartyList(message.members, &PartyMemberText::name);
        String ids = JoinPartyList(message.members, &PartyMemberText::onlineId);
        String matchMaking = JoinPartyList(message.members, &PartyMemberText::matchMakingString);
        bool active = message.gameSessionActive;
        String hostName = message.hostName;
        NS_PROPERTY_NAMED(writer, "numMembers", count, "");
        NS_PROPERTY_NAMED(writer, "nameList", names, "");
        NS_PROPERTY_NAMED(writer, "onlineIdList", ids, "");
        NS_PROPERTY_NAMED(writer, "matchMakingStringList", matchMaking, "");
        NS_PROPERTY_NAMED(writer, "gameSessionActive", active, "");
        NS_PROPERTY_NAMED(writer, "hostName", hostName, "");
    } else if (message.type == kPartyGameSession) {
        String info = message.gameSessionInfo, hostName = message.hostName;
        NS_PROPERTY_NAMED(writer, "gameSessionInfo", info, "");
        NS_PROPERTY_NAMED(writer, "hostName", hostName, "");
    }
    writer.Finish();
    return writer.GetText();
}

bool ParsePartyMessage(const char* text, uint32 length, PartyMessage& out) {
    out = PartyMessage();
    PropertyTextReader reader;
    reader.Begin(text, length, PTF_LENIENT);
    int32 type = -1;
    NS_PROPERTY_NAMED(reader, "type", type, "");
    PartyMessage message;
    message.type = type;
    bool ok = type >= kPartyHeartbeat && type <= kPartyGameSession;
    if (ok && type == kPartyMemberInfo) {
        NS_PROPERTY_NAMED(reader, "name", message.name, "");
        NS_PROPERTY_NAMED(reader, "onlineId", message.onlineId, "");
        NS_PROPERTY_NAMED(reader, "matchMakingString", message.matchMakingString, "");
    } else if (ok && type == kPartyState) {
        int32 count = -1;
        String names, ids, matchMaking;
        NS_PROPERTY_NAMED(reader, "numMembers", count, "");
        NS_PROPERTY_NAMED(reader, "nameList", names, "");
        NS_PROPERTY_NAMED(reader, "onlineIdList", ids, "");
        NS_PROPERTY_NAMED(reader, "matchMakingStringList", matchMaking, "");
        NS_PROPERTY_NAMED(reader, "gameSessionActive", message.gameSessionActive, "");
        NS_PROPERTY_NAMED(reader, "hostName", message.hostName, "");
        ok = count >= 0 && count <= kMaxPartyMembers;
        for (int32 i = 0; ok && i < count; ++i) {
            PartyMemberText member;
            ok = TakePartyListEntry(names, member.name) && TakePartyListEntry(ids, member.onlineId) &&
                 TakePartyListEntry(matchMaking, member.matchMakingString);
            if (ok) message.members.PushBack(member);
        }
    } else if (ok && type == kPartyGameSession) {
        NS_PROPERTY_NAMED(reader, "gameSessionInfo", message.gameSessionInfo, "");
        NS_PROPERTY_NAMED(reader, "hostName", message.hostName, "");
    }
    reader.Finish();
    if (reader.GetError() != kArchiveOk && reader.GetError() != kArchiveWarnings) ok = false;
    if (ok) out = message;
    return ok;
}

String BuildSlotQuery(const String& name, int32 slots) {
    PropertyTextWriter writer(PTF_WRITE_ALL);
    writer.Begin();
    String copy = name;
    NS_PROPERTY_NAMED(writer, "name", copy, "");
    NS_PROPERTY_NAMED(writer, "slots", slots, "");
    writer.Finish();
    return writer.GetText();
}

bool ParseSlotQuery(const char* text, uint32 length, uint32 maxPlayers, String& name, int32& slots) {
    name = String();
    slots = 1;
    PropertyTextReader reader;
    reader.Begin(text, length, PTF_LENIENT);
    NS_PROPERTY_NAMED(reader, "name", name, "");
    NS_PROPERTY_NAMED(reader, "slots", slots, "");
    reader.Finish();
    const bool parsed = reader.GetError() == kArchiveOk || reader.GetError() == kArchiveWarnings;
    return parsed && slots >= 1 && uint32(slots) <= maxPlayers;
}

char SlotReservations::Answer(const String& name, int32 slots, uint32 maxPlayers, uint32 filledPublic,
                              uint32 filledPrivate) {
    bool held = false;
    for (Reservation& reservation : mReservations)
        if (reservation.name == name) {
            reservation.age = 0.0f;
            held = true;
        }
    if (held) return 'Y';
    if (maxPlayers == 0 || slots < 1) return 'N';
    const uint64 wanted =
        uint64(mReservations.Size()) + uint64(filledPrivate) + uint64(filledPublic) + uint64(uint32(slots));
    if (wanted > uint64(maxPlayers)) return 'N';
    Reserve(name, slots);
    return 'Y';
}

void SlotReservations::Reserve(const String& name, int32 count) {
    for (int32 i = 0; i < count; ++i) mReservations.PushBack(Reservation{name, 0.0f});
}

void SlotReservations::Age(float elapsed) {
    for (uint32 i = 0; i < mReservations.Size();) {
        mReservations[i].age += elapsed;
        if (mReservations[i].age > kSlotReservationSeconds)
            mReservations.Erase(mReservations.Data() + i);
        else
            ++i;
    }
}
