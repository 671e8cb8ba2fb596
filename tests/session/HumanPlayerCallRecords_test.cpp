#include <gtest/gtest.h>

#include "session/HumanPlayerCalls.h"
#include "support/ReplicationTestSupport.h"

namespace {

template <class Record>
bool ReadRecord(BitWriter& writer, Record& out, ReplicationReferenceResolver* resolver = nullptr) {
    BitReader reader(resolver);
    reader.mForceAll = true;
    reader.SetSource(writer.GetBuffer());
    out.Transfer(reader);
    return !reader.HasFailed();
}

TEST(PlayerCallRecords, ActionListCountMustFitTheMessage) {
    TypePathResolver resolver;
    BitWriter writer(&resolver);
    writer.mForceAll = true;
    uint16 count = 60000;
    writer.SerializeUInt16(count);
    uint16 ref = 0xFFFF;
    writer.SerializeUInt16(ref);
    PotentialActionsArgs got;
    EXPECT_FALSE(ReadRecord(writer, got, &resolver));
    EXPECT_EQ(got.mActions.Size(), 0u);
}

TEST(PlayerCallRecords, EnumerationsOutsideTheirListsAreRefused) {
    struct Case {
        const char* name;
        uint32 value;
        uint32 bits;
        bool (*read)(BitWriter&);
    };
    const Case cases[] = {
        {"jump kind", 1, 1, [](BitWriter& w) { JumpArgs a; return ReadRecord(w, a) && a.mKind == JUMP_FORWARD; }},
        {"root action 10", 10, 4, [](BitWriter& w) { RootActionArgs a; return ReadRecord(w, a); }},
        {"context action 48", 48, 6, [](BitWriter& w) { ResetOwnerMotionArgs a; return ReadRecord(w, a); }},
        {"context action 47", 47, 6, [](BitWriter& w) { ResetOwnerMotionArgs a; return ReadRecord(w, a) && a.mKind == 47; }},
    };
    const bool accepted[] = {true, false, false, true};
    for (size_t i = 0; i < std::size(cases); ++i) {
        BitWriter writer;
        writer.mForceAll = true;
        writer.WriteBits(cases[i].value, cases[i].bits);
        float zero = 0;
        for (int k = 0; k < 4; ++k) writer.SerializeFloat(zero);
        EXPECT_EQ(cases[i].read(writer), accepted[i]) << cases[i].name;
    }
}

TEST(PlayerCallRecords, InputEventKeepsItsCompactForm) {
    struct Case {
        InputAction action;
        float value;
        uint8 synthetic;
    };
    const Case cases[] = {{34, 1.0f, 0}, {96, 0.0f, 1}, {0, -0.25f, 0}, {139, 0.5f, 1}};
    for (const Case& c : cases) {
        PlayerInputArgs sent;
        sent.mEvent.mAction = c.action;
        sent.mEvent.mData = c.value;
        sent.mEvent.mSynthetic = c.synthetic;
        sent.mEvent.mDeviceId = 3;  // does not travel
        sent.mFlag = true;
        BitWriter writer;
        writer.mForceAll = true;
        sent.Transfer(writer);
        PlayerInputArgs got;
        ASSERT_TRUE(ReadRecord(writer, got)) << c.action;
        EXPECT_EQ(got.mEvent.mAction, c.action);
        EXPECT_EQ(got.mEvent.mData, c.value);
        EXPECT_EQ(got.mEvent.mSynthetic, c.synthetic);
        EXPECT_EQ(got.mEvent.mDeviceId, -1);
        EXPECT_TRUE(got.mFlag);
    }
}

TEST(PlayerCallRecords, ActionNumberBeyondTheVocabularyIsRefused) {
    BitWriter writer;
    writer.mForceAll = true;
    writer.WriteBits(200, 8);
    writer.WriteBits(0, 8);
    PlayerInputArgs got;
    EXPECT_FALSE(ReadRecord(writer, got));
}

}  // namespace
