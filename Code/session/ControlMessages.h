#pragma once
// The control messages a client and a server exchange on channel 2 of their
// net driver connection: joining, the challenge, level start, the replication
// fence, level changes, heartbeats, leaving and rejection. Object state does
// not travel here (that is the replication manager's).
//
// A message is one bit-stream packet: the 5-bit NetMessageKind, then the body
// fields in order with the bit stream's encodings (uint16 and uint32 as their
// little-endian bytes, bool as one bit, Strings as a uint32 byte count and the
// bytes, text64 as exactly 64 raw bytes holding a zero-terminated text). A
// type reference is the type's scoped name as a String; the reader keeps null
// for an empty or unknown name or one not derived from the required base.
//
// Every body has one symmetric routine (Serialize), so the same code writes
// and reads it. A reader whose stream failed (truncated, an over-long
// String) must not act on the message: check Archive::HasFailed().
#include "Base/String.h"
#include "Base/Types.h"
#include "resources/LevelRecords.h"

class Archive;
class BitReader;
class BitWriter;
class LocalizedMessage;

enum NetMessageKind : uint32 {
    CMSG_JOIN = 0,
    CMSG_CHALLENGE_REPLY_SHORT = 1,
    CMSG_LEVEL_LOADED = 2,
    CMSG_FENCE_REQUEST = 3,
    CMSG_FENCE_REACHED = 4,
    CMSG_HEARTBEAT = 5,
    CMSG_LEAVE = 6,
    CMSG_LEVEL_CHANGE_READY = 7,
    SMSG_CHALLENGE = 8,
    SMSG_DISCONNECT = 9,
    SMSG_JOIN_ACCEPTED = 10,
    SMSG_OPEN_LEVEL = 11,
    SMSG_SET_GAME_RULES = 12,
    SMSG_FENCE = 13,
    SMSG_LEVEL_CHANGE = 14,
    SMSG_TEXT_MESSAGE = 15,
    SMSG_HEARTBEAT = 16,
    SMSG_LEAVE = 17,
    CMSG_CHALLENGE_REPLY = 19,
    SMSG_JOIN_REJECTED = 20,
    CMSG_SET_NAME = 21,
    SMSG_LEVEL_INFO = 22,
    SMSG_SHUTDOWN = 23,
};

// The level state of a join travels as SMSG_LEVEL_CHANGE's body, and the
// client's answer once it has restored the level is a bare kind 7.
constexpr NetMessageKind SMSG_LEVEL_STATE = SMSG_LEVEL_CHANGE;
constexpr NetMessageKind CMSG_LEVEL_RESTORED = CMSG_LEVEL_CHANGE_READY;

constexpr uint32 kNetMessageKindBits = 5;
constexpr int32 kControlChannel = 2;
// Send flags of the control messages: reliable and ordered, except leaving
// (reliable only) and text messages (neither).
constexpr int32 kControlSendFlags = 3;
constexpr int32 kLeaveSendFlags = 1;
constexpr int32 kTextMessageSendFlags = 0;

// Why a join was refused or a connection dropped (3 bits).
enum JoinRejectReason : uint32 {
    JRR_BUILD_MISMATCH = 0,
    JRR_PROTOCOL = 1,
    JRR_SERVER_FULL = 2,
    JRR_SERVICE_REFUSED = 3,
    JRR_KICKED = 4,
};
constexpr uint32 kJoinRejectReasonBits = 3;

// The on-screen message kinds of SMSG_TEXT_MESSAGE (2 bits).
enum TextMessageKind : int32 { MT_STATUS = 0, MT_GAMEPLAY = 1, MT_TCR = 2, MT_CHAT = 3 };
constexpr const char* kTextMessageKindNames = "MT_STATUS, MT_GAMEPLAY, MT_TCR, MT_CHAT";

constexpr uint32 kText64Bytes = 64;
// Names of players: 1 to 64 characters.
constexpr uint32 kMaxPlayerNameChars = 64;
// Other Strings of a join request.
constexpr uint32 kMaxJoinFieldBytes = 256;

// The build's identity text, "<configuration> <platform>", at most 63
// characters; a client and server compare it when the version check is on.
const String& GetBuildText();

// Characters of a UTF-8 text (sequences, not bytes).
uint32 CountCharacters(const String& text);
// 1 to kMaxPlayerNameChars characters.
bool IsValidPlayerName(const String& name);

// Body of CMSG_JOIN.
struct JoinRequest {
    String name;
    String desiredAvatar;
    uint32 reserved = 0;  // always 0; read and ignored
    String onlineId;
    bool privateSlot = false;
    bool localShortcut = false;

    void Serialize(Archive& archive);
    // Name 1-64 characters, the other Strings at most 256 bytes.
    bool IsAcceptable() const;
};

// Body of SMSG_OPEN_LEVEL and SMSG_LEVEL_INFO: the level and loading video,
// level name, game-rules type path, the level's saved and deleted objects,
// the level sequence and the flags editing, fresh start and standby. The
// record is the level-open record of the level formats; these name its
// fields.
using LevelStartInfo = LevelOpenRecord;
inline String& LevelNameOf(LevelStartInfo& info) { return info.texts[0]; }
inline String& GameRulesPathOf(LevelStartInfo& info) { return info.texts[1]; }
inline uint16& LevelSequenceOf(LevelStartInfo& info) { return info.value; }
inline bool& EditingOf(LevelStartInfo& info) { return info.flags[0]; }
inline bool& FreshStartOf(LevelStartInfo& info) { return info.flags[1]; }
inline bool& StandbyOf(LevelStartInfo& info) { return info.flags[2]; }

// Body of SMSG_LEVEL_CHANGE: saved objects (sent empty), deleted objects, the
// level and the loading video.
using LevelChangeSnapshot = LevelStateRecord;
// Body of SMSG_SET_GAME_RULES: the level and the game-rules type path.
using GameRulesChange = LevelNameRecord;

// ---- writers: each starts a message of its kind ----
void WriteKind(BitWriter& out, NetMessageKind kind);
void WriteKindReason(BitWriter& out, NetMessageKind kind, uint32 reason);
void WriteKindReasonText64(BitWriter& out, NetMessageKind kind, uint32 reason, const String& text);
void WriteKindUInt16(BitWriter& out, NetMessageKind kind, uint16 value);
void WriteKindUInt16Text64(BitWriter& out, NetMessageKind kind, uint16 value, const String& text);
void WriteKindUInt32(BitWriter& out, NetMessageKind kind, uint32 value);
void WriteKindString(BitWriter& out, NetMessageKind kind, const String& text);
void WriteTextMessage(BitWriter& out, TextMessageKind kind, LocalizedMessage& text);

// ---- field transfers shared by both directions ----
void SerializeReason(Archive& archive, uint32& reason);
// Exactly 64 bytes; at most 63 characters of the text are kept before the
// terminator. Loading stops at the first zero byte.
void SerializeText64(Archive& archive, String& text);

// Reads the 5-bit kind; false when the packet is too short to hold one.
bool ReadKind(BitReader& in, uint32& kind);
