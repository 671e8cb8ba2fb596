#include "session/ControlMessages.h"

#include <cstdio>
#include <cstring>

#include "net/BitStream.h"
#include "resources/LocRecords.h"
#include "types/Archive.h"
#include "types/PropertyDecl.h"

namespace {

constexpr const char* kBuildConfiguration = "Retail";
constexpr const char* kBuildPlatform = "Linux x86-64";

}  // namespace

const String& GetBuildText() {
    static const String sText = [] {
        char text[kText64Bytes];
        std::snprintf(text, sizeof(text), "%s %s", kBuildConfiguration, kBuildPlatform);
        return String(text);
    }();
    return sText;
}

uint32 CountCharacters(const String& text) {
    uint32 count = 0;
    for (uint32 i = 0; i < text.Length(); ++i)
        if ((uint8(text.CStr()[i]) & 0xC0u) != 0x80u) ++count;
    return count;
}

bool IsValidPlayerName(const String& name) {
    const uint32 characters = CountCharacters(name);
    return characters >= 1 && characters <= kMaxPlayerNameChars;
}

void JoinRequest::Serialize(Archive& archive) {
    archive.SerializeString(name);
    archive.SerializeString(desiredAvatar);
    archive.SerializeUInt32(reserved);
    archive.SerializeString(onlineId);
    archive.SerializeBool(privateSlot);
    archive.SerializeBool(localShortcut);
}

bool JoinRequest::IsAcceptable() const {
    return IsValidPlayerName(name) && desiredAvatar.Length() <= kMaxJoinFieldBytes &&
           onlineId.Length() <= kMaxJoinFieldBytes;
}

void SerializeReason(Archive& archive, uint32& reason) {
    if (BitStream* bits = dynamic_cast<BitStream*>(&archive)) {
        uint32 value = reason;
        const uint32 mark = archive.RefusedMark();
        bits->SerializeBits(&value, kJoinRejectReasonBits);
        if (!archive.IsLoading() || archive.RefusedMark() == mark) reason = value & 7u;
        return;
    }
    // Other archives keep the reason as a byte.
    uint8 value = uint8(reason & 7u);
    archive.SerializeUInt8(value);
    if (archive.IsLoading()) reason = value & 7u;
}

void SerializeText64(Archive& archive, String& text) {
    char bytes[kText64Bytes] = {};
    if (!archive.IsLoading()) {
        const uint32 length = text.Length() < kText64Bytes - 1 ? text.Length() : kText64Bytes - 1;
        if (length) std::memcpy(bytes, text.CStr(), length);
        archive.SerializeBytes(bytes, kText64Bytes);
        return;
    }
    const uint32 mark = archive.RefusedMark();
    archive.SerializeBytes(bytes, kText64Bytes);
    if (archive.RefusedMark() != mark || archive.HasFailed()) return;
    bytes[kText64Bytes - 1] = 0;
    text = String(bytes);
}

void WriteKind(BitWriter& out, NetMessageKind kind) { out.WriteBits(uint32(kind), kNetMessageKindBits); }

void WriteKindReason(BitWriter& out, NetMessageKind kind, uint32 reason) {
    WriteKind(out, kind);
    SerializeReason(out, reason);
}

void WriteKindReasonText64(BitWriter& out, NetMessageKind kind, uint32 reason, const String& text) {
    WriteKindReason(out, kind, reason);
    String copy = text;
    SerializeText64(out, copy);
}

void WriteKindUInt16(BitWriter& out, NetMessageKind kind, uint16 value) {
    WriteKind(out, kind);
    out.SerializeUInt16(value);
}

void WriteKindUInt16Text64(BitWriter& out, NetMessageKind kind, uint16 value, const String& text) {
    WriteKindUInt16(out, kind, value);
    String copy = text;
    SerializeText64(out, copy);
}

void WriteKindUInt32(BitWriter& out, NetMessageKind kind, uint32 value) {
    WriteKind(out, kind);
    out.SerializeUInt32(value);
}

void WriteKindString(BitWriter& out, NetMessageKind kind, const String& text) {
    WriteKind(out, kind);
    String copy = text;
    out.SerializeString(copy);
}

void WriteTextMessage(BitWriter& out, TextMessageKind kind, LocalizedMessage& text) {
    WriteKind(out, SMSG_TEXT_MESSAGE);
    int32 value = int32(kind);
    EnumValue names(&value, 4, kTextMessageKindNames);
    out.SerializeEnum(names);
    text.Serialize(out);
}

bool ReadKind(BitReader& in, uint32& kind) {
    kind = 0;
    return in.ReadBits(&kind, kNetMessageKindBits);
}
