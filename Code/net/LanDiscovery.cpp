#include "net/LanDiscovery.h"

#include <cstring>

#include "Base/RunEnv.h"
#include "net/BitStream.h"

namespace LanDiscovery {

const char kSeekTag[kTagBytes] = "Novaspire-LANSeek";
const char kResponseTag[kResponseTagBytes] = "Novaspire-v1.1-LANResponse";

const char* GetLocalBuildLabel() { return GetBuildDescription(); }

namespace {

// A fixed-length field of bytes, each written as 8 bits.
void WriteField(BitWriter& writer, const char* text, uint32 bytes) {
    const uint32 length = uint32(strnlen(text, bytes));
    for (uint32 i = 0; i < bytes; ++i) writer.WriteBits(i < length ? uint8(text[i]) : 0u, 8);
}

// Reads a fixed-length field and compares it with text up to the text's
// terminating zero (at most the field's length).
bool ReadMatchingField(BitReader& reader, const char* text, uint32 bytes, bool compare) {
    char field[kLabelBytes];
    if (bytes > sizeof(field) || !reader.ReadBytes(reinterpret_cast<uint8*>(field), bytes)) return false;
    return !compare || strncmp(field, text, bytes) == 0;
}

bool ReadInt32(BitReader& reader, int32& value) {
    const uint32 mark = reader.RefusedMark();
    int32 read = 0;
    reader.SerializeInt32(read);
    if (reader.RefusedMark() != mark) return false;
    value = read;
    return true;
}

bool ReadTextList(BitReader& reader, std::vector<String>& list) {
    int32 count = 0;
    if (!ReadInt32(reader, count)) return false;
    // Every entry takes at least its 32-bit length.
    if (count < 0 || uint64(count) * 32 > reader.GetBitsLeft()) return false;
    std::vector<String> read(static_cast<size_t>(count));
    for (String& text : read)
        if (!ReadText(reader, text)) return false;
    list.swap(read);
    return true;
}

}  // namespace

bool ReadText(BitReader& reader, String& text) {
    int32 length = 0;
    if (!ReadInt32(reader, length)) return false;
    if (length < 0 || uint64(length) * 8 > reader.GetBitsLeft()) return false;
    String read;
    if (length > 0) {
        read.Resize(uint32(length));
        if (!reader.ReadBytes(reinterpret_cast<uint8*>(read.mData), uint32(length))) return false;
    }
    text.swap(read);
    return true;
}

bool ReadSettings(BitReader& reader, MultiplayerData::MultiplayerSettings& settings) {
    MultiplayerData::MultiplayerSettings read;
    uint32 type = 0;
    if (!ReadInt32(reader, read.maxPlayers) || !ReadInt32(reader, read.minPlayers) ||
        !ReadInt32(reader, read.privateSlots) || !reader.ReadBits(&type, 2) || type >= kMatchTypeCount)
        return false;
    read.matchType = int32(type);
    if (!ReadTextList(reader, read.maps) || !ReadTextList(reader, read.netRegions)) return false;
    uint32 bots = 0;
    if (!ReadInt32(reader, read.scoreLimit) || !ReadInt32(reader, read.timeLimit) ||
        !ReadInt32(reader, read.gameModeId) || !reader.ReadBits(&bots, 1) || !ReadInt32(reader, read.difficulty))
        return false;
    read.useBots = bots != 0;
    read.reconnectId = settings.reconnectId;
    settings = std::move(read);
    return true;
}

bool ReadKind(BitReader& reader, uint32& kind) {
    kind = 0;
    return reader.ReadBits(&kind, 2);
}

void WriteSeek(BitWriter& writer) {
    writer.WriteBits(kSeekPacket, 2);
    WriteField(writer, kSeekTag, kTagBytes);
    WriteField(writer, GetLocalBuildLabel(), kLabelBytes);
}

bool ReadSeek(BitReader& reader, uint32 datagramBytes, bool verifyLabel) {
    if (datagramBytes < kSeekBytes) return false;
    if (!ReadMatchingField(reader, kSeekTag, kTagBytes, true)) return false;
    return ReadMatchingField(reader, GetLocalBuildLabel(), kLabelBytes, verifyLabel);
}

void WriteResponse(BitWriter& writer, const MatchingServiceData::Session& session, bool withPort, uint16 port) {
    writer.WriteBits(kResponsePacket, 2);
    WriteField(writer, kResponseTag, kResponseTagBytes);
    WriteField(writer, GetLocalBuildLabel(), kLabelBytes);
    MultiplayerData::MultiplayerSettings settings = session.settings;
    settings.Serialize(writer);
    String name = session.hostName;
    writer.SerializeString(name);
    int32 filledPrivate = session.filledPrivate;
    int32 filledPublic = session.filledPublic;
    writer.SerializeInt32(filledPrivate);
    writer.SerializeInt32(filledPublic);
    if (withPort) writer.SerializeUInt16(port);
}

bool ReadResponse(BitReader& reader, uint32 datagramBytes, bool verifyLabel, MatchingServiceData::Session& session,
                  bool withPort, uint16* port) {
    if (datagramBytes < kResponseMinBytes) return false;
    if (!ReadMatchingField(reader, kResponseTag, kResponseTagBytes, true)) return false;
    if (!ReadMatchingField(reader, GetLocalBuildLabel(), kLabelBytes, verifyLabel)) return false;
    MultiplayerData::MultiplayerSettings settings;
    String name;
    int32 filledPrivate = 0;
    int32 filledPublic = 0;
    if (!ReadSettings(reader, settings) || !ReadText(reader, name) || !ReadInt32(reader, filledPrivate) ||
        !ReadInt32(reader, filledPublic))
        return false;
    uint16 gamePort = 0;
    if (withPort) {
        const uint32 mark = reader.RefusedMark();
        reader.SerializeUInt16(gamePort);
        if (reader.RefusedMark() != mark) return false;
    }
    settings.matchType = kMatchLan;
    session.settings = std::move(settings);
    session.hostName.swap(name);
    session.filledPrivate = filledPrivate;
    session.filledPublic = filledPublic;
    if (port) *port = gamePort;
    return true;
}

void WriteHail(BitWriter& writer, const float position[4], const String& text, bool withPort, uint16 port) {
    writer.WriteBits(kHailPacket, 2);
    float x = position[0], y = position[1], z = position[2], w = position[3];
    writer.SerializeVector4(x, y, z, w);
    String copy = text;
    writer.SerializeString(copy);
    if (withPort) writer.SerializeUInt16(port);
}

bool ReadHail(BitReader& reader, HailRecord& hail, bool withPort) {
    HailRecord read;
    const uint32 mark = reader.RefusedMark();
    reader.SerializeVector4(read.position[0], read.position[1], read.position[2], read.position[3]);
    if (reader.RefusedMark() != mark || !ReadText(reader, read.text)) return false;
    if (withPort) {
        reader.SerializeUInt16(read.port);
        if (reader.RefusedMark() != mark) return false;
    }
    hail.text.swap(read.text);
    std::memcpy(hail.position, read.position, sizeof(hail.position));
    hail.port = read.port;
    return true;
}

}  // namespace LanDiscovery
