#include "net/PartyMessages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

bool ParsePartyText(const std::string& text, PartyMessage& out) {
    return ParsePartyMessage(text.c_str(), uint32(text.size()), out);
}

TEST(PartyMessages, PartyStateListsGiveTheMembersInOrder) {
    PartyMessage state;
    ASSERT_TRUE(ParsePartyText(
        "type=4\nnumMembers=3\nnameList=\"ann~bob~cy~\"\nonlineIdList=\"1~2~3~\"\n"
        "matchMakingStringList=\"a~b~c~\"\ngameSessionActive=1\nhostName=ann\n",
        state));
    EXPECT_EQ(kPartyState, state.type);
    ASSERT_EQ(3u, state.members.Size());
    EXPECT_STREQ("ann", state.members[0].name.CStr());
    EXPECT_STREQ("bob", state.members[1].name.CStr());
    EXPECT_STREQ("cy", state.members[2].name.CStr());
    EXPECT_STREQ("3", state.members[2].onlineId.CStr());
    EXPECT_STREQ("c", state.members[2].matchMakingString.CStr());
    EXPECT_TRUE(state.gameSessionActive);
    EXPECT_STREQ("ann", state.hostName.CStr());
}

TEST(PartyMessages, BuiltMessagesReadBack) {
    PartyMessage state;
    state.type = kPartyState;
    state.members.PushBack(PartyMemberText{String("ann lee"), String("76561"), String("mm\"1")});
    state.members.PushBack(PartyMemberText{String("bob"), String(""), String("mm2")});
    state.hostName = String("ann lee");
    PartyMessage info;
    info.type = kPartyMemberInfo;
    info.name = String("joanna");
    info.onlineId = String("42");
    info.matchMakingString = String("talker");
    PartyMessage session;
    session.type = kPartyGameSession;
    session.gameSessionInfo = String("lobby 7");
    session.hostName = String("h");
    for (const PartyMessage& message : {state, info, session}) {
        const String text = BuildPartyMessage(message);
        PartyMessage back;
        ASSERT_TRUE(ParsePartyMessage(text.CStr(), text.Length(), back)) << text.CStr();
        EXPECT_EQ(message.type, back.type);
        EXPECT_EQ(message.members.Size(), back.members.Size());
        for (uint32 i = 0; i < message.members.Size() && i < back.members.Size(); ++i) {
            EXPECT_STREQ(message.members[i].name.CStr(), back.members[i].name.CStr());
            EXPECT_STREQ(message.members[i].matchMakingString.CStr(), back.members[i].matchMakingString.CStr());
        }
        EXPECT_STREQ(message.name.CStr(), back.name.CStr());
        EXPECT_STREQ(message.hostName.CStr(), back.hostName.CStr());
        EXPECT_STREQ(message.gameSessionInfo.CStr(), back.gameSessionInfo.CStr());
    }
}

TEST(PartyMessages, MalformedMessagesAreRefusedWhole) {
    const char* refused[] = {
        "",
        "type=9\n",
        "type=-1\n",
        "name=ann\n",  // no type
        "type=4\nnumMembers=5\nnameList=\"a~b~c~d~e~\"\nonlineIdList=\"~~~~~\"\nmatchMakingStringList=\"~~~~~\"\n",
        "type=4\nnumMembers=-1\n",
        "type=4\nnumMembers=3\nnameList=\"ann~bob~\"\nonlineIdList=\"1~2~3~\"\nmatchMakingStringList=\"a~b~c~\"\n",
        "type=4\nnumMembers=2147483647\n",
        "type=4\nnumMembers=1\nnameList=\"ann\"\nonlineIdList=\"1~\"\nmatchMakingStringList=\"a~\"\n",
    };
    for (const char* text : refused) {
        PartyMessage out;
        out.hostName = String("kept?");
        EXPECT_FALSE(ParsePartyText(text, out)) << text;
        EXPECT_TRUE(out.members.IsEmpty());
        EXPECT_TRUE(out.hostName.IsEmpty());
    }
}

TEST(PartyMessages, AddressTextsDecodeOnlyWhenWellFormed) {
    const uint8 address[4] = {192, 168, 1, 20};
    const String text = EncodeAddressText(address);
    EXPECT_EQ(8u, text.Length());
    uint8 back[4];
    ASSERT_TRUE(DecodeAddressText(text, back));
    EXPECT_EQ(0, std::memcmp(address, back, 4));

    std::string damaged(text.CStr());
    damaged[7] = '!';  // filler bytes no longer zero
    const std::string refused[] = {"", "abc", std::string(text.CStr()) + "x", "\\\\\\\\\\\\\\\\", damaged,
                                   "        "};  // all zero: nobody
    for (const std::string& t : refused) EXPECT_FALSE(DecodeAddressText(String(t.c_str()), back)) << t;
}

TEST(SlotQueries, ReservationsGrantRoomForWholeParties) {
    SlotReservations host;
    // maxPlayers 4, one public slot filled, no reservations.
    EXPECT_EQ('Y', host.Answer(String("leaderA"), 3, 4, 1, 0));
    EXPECT_EQ(3u, host.Count());
    EXPECT_EQ('N', host.Answer(String("leaderB"), 1, 4, 1, 0));
    EXPECT_EQ('Y', host.Answer(String("leaderA"), 3, 4, 1, 0));  // the same party again: refreshed
    EXPECT_EQ(3u, host.Count());
    EXPECT_EQ('N', host.Answer(String("x"), 1, 0, 0, 0));  // no session

    host.Age(6.0f);
    EXPECT_EQ('Y', host.Answer(String("leaderA"), 3, 4, 1, 0));
    host.Age(9.0f);
    EXPECT_EQ(3u, host.Count());
    host.Age(1.5f);
    EXPECT_EQ(0u, host.Count());  // 10 s after the last refresh
}

TEST(SlotQueries, QueryTextsAreBoundedByTheSession) {
    struct Case {
        const char* text;
        bool ok;
        int32 slots;
    };
    const Case cases[] = {
        {"name=ann\nslots=3\n", true, 3},
        {"name=ann\n", true, 1},
        {"name=ann\nslots=0\n", false, 0},
        {"name=ann\nslots=-2\n", false, 0},
        {"name=ann\nslots=5\n", false, 0},
        {"name=ann\nslots=2147483647\n", false, 0},
    };
    for (const Case& c : cases) {
        String name;
        int32 slots = 0;
        const std::string text = c.text;
        EXPECT_EQ(c.ok, ParseSlotQuery(text.c_str(), uint32(text.size()), 4, name, slots)) << c.text;
        if (c.ok) EXPECT_EQ(c.slots, slots) << c.text;
    }
    const String built = BuildSlotQuery(String("joanna"), 2);
    String name;
    int32 slots = 0;
    ASSERT_TRUE(ParseSlotQuery(built.CStr(), built.Length(), 4, name, slots));
    EXPECT_STREQ("joanna", name.CStr());
    EXPECT_EQ(2, slots);

    const uint8 yes = 'Y', no = 'N';
    EXPECT_EQ(0, SlotQueryResult(&yes, 1));
    EXPECT_EQ(1, SlotQueryResult(&no, 1));
    EXPECT_EQ(1, SlotQueryResult(&yes, 0));
}

}  // namespace
