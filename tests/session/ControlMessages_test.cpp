#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Base/RunEnv.h"
#include "net/BitStream.h"
#include "resources/LocRecords.h"
#include "session/ControlMessages.h"
#include "support/FileEnvironment.h"
#include "support/WorldRegistry.h"
#include "types/ObjectTypeRegistry.h"
#include "graphics/resources/Level.h"

namespace {

[[maybe_unused]] ::testing::Environment* const gControlMessagesEnvironment = AddFileEnvironment(new WorldRegistryEnvironment);

std::vector<uint8> Bytes(BitWriter& out) {
    const InlineArray<uint8, 1024>& b = out.GetBuffer();
    return std::vector<uint8>(b.Data(), b.Data() + b.Size());
}

// A reader over the written bytes, its kind already read and checked.
struct Reading {
    std::vector<uint8> bytes;
    BitReader in;
    explicit Reading(BitWriter& out, NetMessageKind expected) : bytes(Bytes(out)) {
        in.SetSource(bytes.data(), uint32(bytes.size()));
        uint32 kind = 99;
        EXPECT_TRUE(ReadKind(in, kind));
        EXPECT_EQ(kind, uint32(expected));
    }
};

TEST(ControlMessageBytes, ChallengeAndRejectionHaveTheirExactLayout) {
    BitWriter challenge;
    WriteKindUInt16(challenge, SMSG_CHALLENGE, 0x1234);
    EXPECT_EQ(Bytes(challenge), (std::vector<uint8>{0x41, 0xA0, 0x90}));

    BitWriter rejected;
    WriteKindReasonText64(rejected, SMSG_JOIN_REJECTED, JRR_BUILD_MISMATCH, GetBuildText());
    const std::vector<uint8> bytes = Bytes(rejected);
    ASSERT_EQ(bytes.size(), 1u + kText64Bytes);
    EXPECT_EQ(bytes[0], 0xA0);
    const std::string text(reinterpret_cast<const char*>(bytes.data() + 1));
    EXPECT_EQ(text, "Retail Linux x86-64");
    for (size_t i = 1 + text.size(); i < bytes.size(); ++i) EXPECT_EQ(bytes[i], 0) << i;
}

// Every kind written and read back: the kind and its body survive.
TEST(ControlMessageRoundTrip, EveryKindReadsBackWhatWasWritten) {
    const NetMessageKind bare[] = {CMSG_FENCE_REQUEST, CMSG_HEARTBEAT, CMSG_LEAVE, CMSG_LEVEL_CHANGE_READY,
                                   SMSG_FENCE,         SMSG_HEARTBEAT, SMSG_LEAVE};
    for (NetMessageKind kind : bare) {
        BitWriter out;
        WriteKind(out, kind);
        Reading r(out, kind);
        EXPECT_FALSE(r.in.HasFailed());
    }
    const NetMessageKind sixteen[] = {CMSG_LEVEL_LOADED, CMSG_FENCE_REACHED, SMSG_CHALLENGE,
                                      CMSG_CHALLENGE_REPLY_SHORT};
    for (NetMessageKind kind : sixteen) {
        BitWriter out;
        WriteKindUInt16(out, kind, 0xBEEF);
        Reading r(out, kind);
        uint16 value = 0;
        r.in.SerializeUInt16(value);
        EXPECT_EQ(value, 0xBEEF) << kind;
    }
    for (uint32 reason = 0; reason < 8; ++reason) {
        BitWriter out;
        WriteKindReason(out, SMSG_DISCONNECT, reason);
        Reading r(out, SMSG_DISCONNECT);
        uint32 read = 99;
        SerializeReason(r.in, read);
        EXPECT_EQ(read, reason);
    }
    {
        BitWriter out;
        WriteKindReasonText64(out, SMSG_JOIN_REJECTED, JRR_SERVICE_REFUSED, "the service said no");
        Reading r(out, SMSG_JOIN_REJECTED);
        uint32 reason = 0;
        String text;
        SerializeReason(r.in, reason);
        SerializeText64(r.in, text);
        EXPECT_EQ(reason, uint32(JRR_SERVICE_REFUSED));
        EXPECT_STREQ(text.CStr(), "the service said no");
    }
    {
        BitWriter out;
        WriteKindUInt16Text64(out, CMSG_CHALLENGE_REPLY, 7, GetBuildText());
        Reading r(out, CMSG_CHALLENGE_REPLY);
        uint16 challenge = 0;
        String text;
        r.in.SerializeUInt16(challenge);
        SerializeText64(r.in, text);
        EXPECT_EQ(challenge, 7);
        EXPECT_EQ(text, GetBuildText());
    }
    {
        BitWriter out;
        WriteKindUInt32(out, SMSG_JOIN_ACCEPTED, 0x01020304);
        Reading r(out, SMSG_JOIN_ACCEPTED);
        uint32 index = 0;
        r.in.SerializeUInt32(index);
        EXPECT_EQ(index, 0x01020304u);
    }
    for (NetMessageKind kind : {CMSG_SET_NAME, SMSG_SHUTDOWN}) {
        BitWriter out;
        WriteKindString(out, kind, "127.0.0.1:3960");
        Reading r(out, kind);
        String text;
        r.in.SerializeString(text);
        EXPECT_STREQ(text.CStr(), "127.0.0.1:3960");
    }
    {
        JoinRequest join;
        join.name = "Player";
        join.desiredAvatar = "/Avatars/One";
        join.onlineId = "id-1";
        join.privateSlot = true;
        join.localShortcut = true;
        BitWriter out;
        WriteKind(out, CMSG_JOIN);
        join.Serialize(out);
        Reading r(out, CMSG_JOIN);
        JoinRequest read;
        read.Serialize(r.in);
        EXPECT_FALSE(r.in.HasFailed());
        EXPECT_EQ(read.name, join.name);
        EXPECT_EQ(read.desiredAvatar, join.desiredAvatar);
        EXPECT_EQ(read.onlineId, join.onlineId);
        EXPECT_TRUE(read.privateSlot);
        EXPECT_TRUE(read.localShortcut);
    }
    {
        PlainLocalizedMessage text("Menu/CheckPoint");
        BitWriter out;
        WriteTextMessage(out, MT_CHAT, text);
        Reading r(out, SMSG_TEXT_MESSAGE);
        uint32 kind = 0;
        r.in.ReadBits(&kind, 2);
        EXPECT_EQ(kind, uint32(MT_CHAT));
        PlainLocalizedMessage read;
        read.Serialize(r.in);
        EXPECT_EQ(read.mKey, text.mKey);
    }
}

TEST(ControlMessageRoundTrip, LevelRecordsCarryTheirFieldsAndRefuseForeignTypes) {
    ObjectType* level = Level::GetTypeDesc();
    LevelStartInfo info;
    info.level = level;
    LevelNameOf(info) = "Harbour";
    GameRulesPathOf(info) = "/NE/Types/GameRules/Coop";
    ScopedName gone;
    gone = ScopedName(String("/Crate3"), Symbol());
    info.state.deletedObjects.PushBack(gone);
    LevelSequenceOf(info) = 513;
    FreshStartOf(info) = true;
    StandbyOf(info) = true;
    BitWriter out;
    WriteKind(out, SMSG_OPEN_LEVEL);
    info.Serialize(out);
    Reading r(out, SMSG_OPEN_LEVEL);
    LevelStartInfo read;
    read.Serialize(r.in);
    ASSERT_FALSE(r.in.HasFailed());
    EXPECT_EQ(read.level, level);
    EXPECT_EQ(read.loadingVideo, nullptr);
    EXPECT_EQ(LevelNameOf(read), "Harbour");
    EXPECT_EQ(GameRulesPathOf(read), "/NE/Types/GameRules/Coop");
    ASSERT_EQ(read.state.deletedObjects.Size(), 1u);
    EXPECT_EQ(read.state.deletedObjects[0].ToString(), gone.ToString());
    EXPECT_EQ(LevelSequenceOf(read), 513);
    EXPECT_FALSE(EditingOf(read));
    EXPECT_TRUE(FreshStartOf(read));
    EXPECT_TRUE(StandbyOf(read));

    // A snapshot naming a type that is not a video for its video slot keeps null.
    LevelChangeSnapshot snapshot;
    snapshot.level = level;
    BitWriter change;
    WriteKind(change, SMSG_LEVEL_CHANGE);
    snapshot.Serialize(change);
    Reading c(change, SMSG_LEVEL_CHANGE);
    LevelChangeSnapshot back;
    back.loadingVideo = level;
    back.Serialize(c.in);
    EXPECT_FALSE(c.in.HasFailed());
    EXPECT_EQ(back.level, level);
    EXPECT_EQ(back.loadingVideo, nullptr);

    GameRulesChange rules;
    rules.level = level;
    rules.text = "/NE/Types/GameRules/Deathmatch";
    BitWriter set;
    WriteKind(set, SMSG_SET_GAME_RULES);
    rules.Serialize(set);
    Reading s(set, SMSG_SET_GAME_RULES);
    GameRulesChange got;
    got.Serialize(s.in);
    EXPECT_EQ(got.level, level);
    EXPECT_EQ(got.text, rules.text);
}

// A stream that fails never hands out the field it was reading.
TEST(ControlMessageReading, TruncatedOrOverlongFieldsFailTheStream) {
    BitWriter out;
    WriteKind(out, CMSG_JOIN);
    uint32 huge = kArchiveMaxStringLength + 1;
    out.SerializeUInt32(huge);
    Reading r(out, CMSG_JOIN);
    JoinRequest join;
    join.Serialize(r.in);
    EXPECT_TRUE(r.in.HasFailed());
    EXPECT_TRUE(join.name.IsEmpty());

    BitWriter shortReply;
    WriteKind(shortReply, CMSG_CHALLENGE_REPLY);
    shortReply.WriteBits(0x12, 8);
    Reading s(shortReply, CMSG_CHALLENGE_REPLY);
    uint16 challenge = 0;
    s.in.SerializeUInt16(challenge);
    EXPECT_TRUE(s.in.HasFailed());
}

TEST(PlayerNames, LengthIsCountedInCharacters) {
    struct Case {
        std::string name;
        bool valid;
    };
    const std::string e = "\xC3\xA9";  // one character, two bytes
    std::string sixtyFourAccents;
    for (int i = 0; i < 64; ++i) sixtyFourAccents += e;
    const Case cases[] = {
        {"", false},
        {"a", true},
        {std::string(64, 'n'), true},
        {std::string(65, 'n'), false},
        {sixtyFourAccents, true},
        {sixtyFourAccents + "x", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsValidPlayerName(String(c.name.c_str())), c.valid) << c.name.size();

    JoinRequest join;
    join.name = "ok";
    join.onlineId = String(std::string(257, 'i').c_str());
    EXPECT_FALSE(join.IsAcceptable());
}

}  // namespace
