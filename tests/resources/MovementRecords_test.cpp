#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Base/ByteBuffer.h"
#include "resources/MovementRecords.h"
#include "types/ByteArrayArchive.h"
#include "types/PropertyTextReader.h"
#include "types/PropertyTextWriter.h"
#include "types/Serializers.h"

namespace {

// An owner in the manner of the knock-back trigger.
struct Trigger {
    PushBackArgs mPushBackArgs{600.0f, 0.25f, 100.0f, 12.0f};
    int32 mDamage = 3;

    void SerializeProperties(Archive& ar) {
        static PropertyDecl decl = PropertyDecl::Member("mPushBackArgs", "Specify pushback params on impact with trigger");
        SerializePushBackArgsProperty(ar, decl, mPushBackArgs);
        NS_PROPERTY(ar, mDamage, "Damage");
    }
};

// An owner that lists the permissions among its own properties.
struct Inventory {
    AvatarProps mAvatarProps;
    int32 mSlots = 4;
    bool mQualified = false;

    void SerializeProperties(Archive& ar) {
        NS_PROPERTY(ar, mSlots, "Slots");
        if (mQualified)
            mAvatarProps.SerializeQualified(ar);
        else
            mAvatarProps.Serialize(ar);
    }
};

template <class T>
std::string WriteText(T& owner, uint32 options = PTF_WRITE_ALL | PTF_PRETTY) {
    PropertyTextWriter writer(options);
    writer.Begin();
    owner.SerializeProperties(writer);
    writer.Finish();
    return std::string(writer.GetText().CStr(), writer.GetText().Length());
}

template <class T>
int32 ReadText(T& owner, const char* text) {
    String source(text);
    PropertyTextReader reader;
    reader.Begin(source, 0);
    owner.SerializeProperties(reader);
    reader.Finish();
    return reader.GetError();
}

float FloatAt(const ByteBuffer& bytes, size_t offset) {
    uint32 bits = uint32(bytes[offset]) | uint32(bytes[offset + 1]) << 8 | uint32(bytes[offset + 2]) << 16 |
                  uint32(bytes[offset + 3]) << 24;
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
}

}  // namespace

TEST(MovementRecords, AvatarPropsStartWithEverythingAllowed) {
    AvatarProps props;
    EXPECT_TRUE(props.mAllowSprint);
    EXPECT_TRUE(props.mAllowJump);
    EXPECT_TRUE(props.mAllowCrouch);
    EXPECT_EQ(props.mSpeedMultiplier, 1.0f);
}

TEST(MovementRecords, BinaryLayout) {
    ByteBuffer bytes;
    ByteArrayWriter writer;
    writer.Begin(bytes);
    PushBackArgs args{1.5f, 2.0f, -3.0f, 4.25f};
    args.Serialize(writer);
    ASSERT_EQ(bytes.Size(), 16u);
    const float expected[] = {1.5f, 2.0f, -3.0f, 4.25f};  // Force, Time, DecelForce, MaxVelocity
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(FloatAt(bytes, i * 4), expected[i]) << i;

    writer.Begin(bytes);
    AvatarProps props;
    props.mAllowJump = false;
    props.mSpeedMultiplier = 0.5f;
    props.Serialize(writer);
    ASSERT_EQ(bytes.Size(), 7u);
    EXPECT_EQ(bytes[0], 1);
    EXPECT_EQ(bytes[1], 0);
    EXPECT_EQ(bytes[2], 1);
    EXPECT_EQ(FloatAt(bytes, 3), 0.5f);

    // And back.
    ByteArrayReader reader;
    reader.SetBuffer(bytes);
    reader.mMode = kArchiveLoad;
    AvatarProps loaded;
    loaded.Serialize(reader);
    EXPECT_FALSE(loaded.mAllowJump);
    EXPECT_TRUE(loaded.mAllowSprint);
    EXPECT_EQ(loaded.mSpeedMultiplier, 0.5f);
}

TEST(MovementRecords, PushBackArgsAreABlockInText) {
    Trigger trigger;
    const char* expected =
        "PushBackArgs={\n"
        "    Force=600\n"
        "    Time=0.25\n"
        "    DecelForce=100\n"
        "    MaxVelocity=12\n"
        "}\n"
        "Damage=3\n";
    EXPECT_EQ(WriteText(trigger), expected);

    Trigger loaded;
    loaded.mPushBackArgs = PushBackArgs{0, 0, 0, 0};
    EXPECT_EQ(ReadText(loaded, expected), kArchiveOk);
    EXPECT_EQ(loaded.mPushBackArgs.mForce, 600.0f);
    EXPECT_EQ(loaded.mPushBackArgs.mTime, 0.25f);
    EXPECT_EQ(loaded.mPushBackArgs.mDecelForce, 100.0f);
    EXPECT_EQ(loaded.mPushBackArgs.mMaxVelocity, 12.0f);

    // Without the block in the text the record keeps its values.
    Trigger untouched;
    EXPECT_EQ(ReadText(untouched, "Damage=9\n"), kArchiveOk);
    EXPECT_EQ(untouched.mDamage, 9);
    EXPECT_EQ(untouched.mPushBackArgs.mForce, 600.0f);
}

TEST(MovementRecords, AvatarPropsAreOwnerProperties) {
    Inventory inventory;
    inventory.mAvatarProps.mAllowCrouch = false;
    const char* expected = "Slots=4\nAllowSprint=1\nAllowJump=1\nAllowCrouch=0\nSpeedMultiplier=1\n";
    EXPECT_EQ(WriteText(inventory), expected);
    inventory.mQualified = true;
    EXPECT_EQ(WriteText(inventory), expected);

    // A text naming only AllowJump changes only that flag.
    for (bool qualified : {false, true}) {
        Inventory loaded;
        loaded.mQualified = qualified;
        EXPECT_EQ(ReadText(loaded, "AllowJump=0\n"), kArchiveOk);
        EXPECT_FALSE(loaded.mAvatarProps.mAllowJump);
        EXPECT_TRUE(loaded.mAvatarProps.mAllowSprint);
        EXPECT_TRUE(loaded.mAvatarProps.mAllowCrouch);
        EXPECT_EQ(loaded.mAvatarProps.mSpeedMultiplier, 1.0f);
        EXPECT_EQ(loaded.mSlots, 4);
    }

    // The annotated description carries the help texts.
    std::string annotated = WriteText(inventory, PTF_WRITE_ALL | PTF_PRETTY | PTF_ANNOTATE);
    EXPECT_NE(annotated.find("AllowSprint{\"Allow Sprint\"}0|0=%b1\n"), std::string::npos) << annotated;
    EXPECT_NE(annotated.find("SpeedMultiplier{\"Speed Multiplier\"}0|0=%g1\n"), std::string::npos) << annotated;
}
