#include <gtest/gtest.h>

#include "input/ForceFeedbackEvent.h"
#include "net/BitStream.h"
#include "support/NamedValueArchive.h"

namespace {

// Reads an event's bit form from bytes; true when the stream took it.
bool ReadEvent(const uint8* data, uint32 size, ForceFeedbackEvent& out) {
    BitReader reader;
    reader.mForceAll = true;
    reader.SetSource(data, size);
    out.SerializeBits(reader);
    return !reader.HasFailed();
}
bool ReadEvent(BitWriter& writer, ForceFeedbackEvent& out) {
    const auto& bytes = writer.GetBuffer();
    return ReadEvent(bytes.Data(), uint32(bytes.Size()), out);
}

TEST(ForceFeedbackEvent, Constructors) {
    const ForceFeedbackEvent none;
    EXPECT_EQ(none.mType, ST_STANDARD);
    EXPECT_EQ(none.mRadius, 0.0f);
    EXPECT_EQ(none.mStrength, 0.0f);
    EXPECT_EQ(none.mFlash, 0.0f);
    const ForceFeedbackEvent rumble(0.5f, 3.0f, ST_RUMBLE);
    EXPECT_EQ(rumble.mStrength, 0.5f);
    EXPECT_EQ(rumble.mRadius, 3.0f);
    EXPECT_EQ(rumble.mType, ST_RUMBLE);
    EXPECT_EQ(rumble.mOrigin.w, 0.0f);
    EXPECT_EQ(rumble.mFlash, 0.0f);
}

TEST(ForceFeedbackEvent, PropertyFormNamesEachField) {
    ForceFeedbackEvent sent(2.5f, 12.0f, ST_IMPACT);
    sent.mFlash = 0.25f;
    NamedValueArchive out(kArchiveSave);
    sent.SerializeProperties(out);
    for (const char* name : {"args.origin", "args.radius", "args.strength", "args.flash", "args.type"})
        EXPECT_EQ(out.mValues.count(name), 1u) << name;
    EXPECT_EQ(out.mValues["args.type"], "2");
    NamedValueArchive in(kArchiveLoad);
    in.mValues = out.mValues;
    ForceFeedbackEvent got;
    got.SerializeProperties(in);
    EXPECT_EQ(got.mRadius, 12.0f);
    EXPECT_EQ(got.mStrength, 2.5f);
    EXPECT_EQ(got.mFlash, 0.25f);
    EXPECT_EQ(got.mType, ST_IMPACT);
}

TEST(ForceFeedbackEvent, BitFormKeepsEverythingButTheFourthComponent) {
    ForceFeedbackEvent sent(2.0f, 10.0f, ST_IMPACT);
    sent.mOrigin = Vector(1.5f, -2.0f, 3.25f, 7.0f);
    sent.mFlash = 0.75f;
    BitWriter writer;
    writer.mForceAll = true;
    sent.SerializeBits(writer);
    ForceFeedbackEvent got;
    EXPECT_TRUE(ReadEvent(writer, got));
    EXPECT_EQ(got.mOrigin.x, 1.5f);
    EXPECT_EQ(got.mOrigin.y, -2.0f);
    EXPECT_EQ(got.mOrigin.z, 3.25f);
    EXPECT_EQ(got.mOrigin.w, 0.0f);
    EXPECT_EQ(got.mRadius, 10.0f);
    EXPECT_EQ(got.mStrength, 2.0f);
    EXPECT_EQ(got.mFlash, 0.75f);
    EXPECT_EQ(got.mType, ST_IMPACT);
}

TEST(ForceFeedbackEvent, KindOutsideTheListIsRefused) {
    // Six floats, then the kind in two bits: 3 names no kind.
    BitWriter writer;
    writer.mForceAll = true;
    float zero = 0;
    for (int i = 0; i < 6; ++i) writer.SerializeFloat(zero);
    writer.WriteBits(3, 2);
    ForceFeedbackEvent got;
    EXPECT_FALSE(ReadEvent(writer, got));
    EXPECT_EQ(got.mType, ST_STANDARD);
}

TEST(ForceFeedbackEvent, TruncatedBitFormFails) {
    const uint8 bytes[3] = {1, 2, 3};
    ForceFeedbackEvent got;
    EXPECT_FALSE(ReadEvent(bytes, 3, got));
}

}  // namespace
