// Property text written by the writer reads back into the same values, and a
// text read, written and read again gives the same object.
#include <gtest/gtest.h>

#include <string>

#include "Base/Array.h"
#include "Base/Math/Euler.h"
#include "Base/Math/MathTypes.h"
#include "Base/Math/Quaternion.h"
#include "Base/Math/Vector.h"
#include "resources/MovementRecords.h"
#include "types/PropertyTextReader.h"
#include "types/PropertyTextWriter.h"
#include "types/Serializers.h"

namespace {

struct PropertyTextRoundTripItem {
    int32 mCount = 0;
    String mLabel;
    void Serialize(Archive& ar) {
        NS_PROPERTY(ar, mCount, "Count");
        NS_PROPERTY(ar, mLabel, "Label");
    }
    bool operator==(const PropertyTextRoundTripItem& o) const { return mCount == o.mCount && mLabel == o.mLabel; }
};

template <class A>
bool SameArrays(const A& a, const A& b) {
    if (a.Size() != b.Size()) return false;
    for (size_t i = 0; i < a.Size(); ++i)
        if (!(a[i] == b[i])) return false;
    return true;
}

bool PropertyTextRoundTripSameVector(const Vector& a, const Vector& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

// Every kind of value the writer knows, with defaults that differ from the
// fixtures so a value that is not read shows.
struct Fixture {
    int32 mCount = 42;
    int8 mSmall = 1;
    int16 mMedium = 2;
    int64 mWide = 3;
    uint8 mFlags = 4;
    uint16 mPort = 5;
    uint32 mMask = 6;
    uint64 mHuge = 7;
    float mSpeed = 8;
    bool mEnabled = false;
    String mName = "default";
    Symbol mId = Symbol("default");
    String mNote;
    int32 mKind = 0;
    Color mTint{1, 2, 3, 4};
    Vector mPos{9, 9, 9, 0};
    Quaternion mRot;
    Euler mAngles;
    Range mSpan;
    Array<Symbol> mTags;
    Array<int32> mValues;
    Array<Vector> mPoints;
    Array<PropertyTextRoundTripItem> mItems;
    PushBackArgs mPushBackArgs{0, 0, 0, 0};
    AvatarProps mAvatarProps;
    ScopedName mTarget;

    void SerializeProperties(Archive& ar) {
        NS_PROPERTY(ar, mCount, "");
        NS_PROPERTY(ar, mSmall, "");
        NS_PROPERTY(ar, mMedium, "");
        NS_PROPERTY(ar, mWide, "");
        NS_PROPERTY(ar, mFlags, "");
        NS_PROPERTY(ar, mPort, "");
        NS_PROPERTY(ar, mMask, "");
        NS_PROPERTY(ar, mHuge, "");
        NS_PROPERTY(ar, mSpeed, "", PropRange(-100, 100));
        NS_PROPERTY(ar, mEnabled, "");
        NS_PROPERTY(ar, mName, "");
        NS_PROPERTY(ar, mId, "");
        NS_PROPERTY(ar, mNote, "");
        NS_PROPERTY(ar, mKind, "", PropEnum("KIND_A, KIND_B, KIND_C"));
        NS_PROPERTY(ar, mTint, "");
        NS_PROPERTY(ar, mPos, "");
        NS_PROPERTY(ar, mRot, "");
        NS_PROPERTY(ar, mAngles, "");
        NS_PROPERTY(ar, mSpan, "");
        NS_PROPERTY(ar, mTags, "");
        NS_PROPERTY(ar, mValues, "");
        NS_PROPERTY(ar, mPoints, "");
        NS_PROPERTY(ar, mItems, "", PropBlocks());
        static PropertyDecl pushBack = PropertyDecl::Member("mPushBackArgs", "");
        SerializePushBackArgsProperty(ar, pushBack, mPushBackArgs);
        mAvatarProps.Serialize(ar);
        NS_PROPERTY(ar, mTarget, "");
    }

    bool operator==(const Fixture& o) const {
        return mCount == o.mCount && mSmall == o.mSmall && mMedium == o.mMedium && mWide == o.mWide &&
               mFlags == o.mFlags && mPort == o.mPort && mMask == o.mMask && mHuge == o.mHuge && mSpeed == o.mSpeed &&
               mEnabled == o.mEnabled && mName == o.mName && mId == o.mId && mNote == o.mNote && mKind == o.mKind &&
               mTint == o.mTint && PropertyTextRoundTripSameVector(mPos, o.mPos) && mRot.x == o.mRot.x && mRot.y == o.mRot.y &&
               mRot.z == o.mRot.z && mRot.w == o.mRot.w && mAngles.heading == o.mAngles.heading &&
               mAngles.pitch == o.mAngles.pitch && mAngles.bank == o.mAngles.bank &&
               mSpan.minValue == o.mSpan.minValue && mSpan.maxValue == o.mSpan.maxValue && SameArrays(mTags, o.mTags) &&
               SameArrays(mValues, o.mValues) && mPoints.Size() == o.mPoints.Size() &&
               [&] {
                   for (size_t i = 0; i < mPoints.Size(); ++i)
                       if (!PropertyTextRoundTripSameVector(mPoints[i], o.mPoints[i])) return false;
                   return true;
               }() &&
               SameArrays(mItems, o.mItems) && mPushBackArgs.mForce == o.mPushBackArgs.mForce &&
               mPushBackArgs.mTime == o.mPushBackArgs.mTime && mPushBackArgs.mDecelForce == o.mPushBackArgs.mDecelForce &&
               mPushBackArgs.mMaxVelocity == o.mPushBackArgs.mMaxVelocity &&
               mAvatarProps.mAllowSprint == o.mAvatarProps.mAllowSprint &&
               mAvatarProps.mAllowJump == o.mAvatarProps.mAllowJump &&
               mAvatarProps.mAllowCrouch == o.mAvatarProps.mAllowCrouch &&
               mAvatarProps.mSpeedMultiplier == o.mAvatarProps.mSpeedMultiplier && mTarget.mScope == o.mTarget.mScope &&
               mTarget.mName == o.mTarget.mName && mTarget.mIndex == o.mTarget.mIndex;
    }
};

String WriteFixture(Fixture& f, uint32 options) {
    PropertyTextWriter writer(options);
    writer.Begin();
    f.SerializeProperties(writer);
    writer.Finish();
    return writer.GetText();
}

// Reads text into f; the messages of the reader, one per line, when any.
std::string ReadFixture(Fixture& f, const String& text) {
    PropertyTextReader reader;
    reader.Begin(text, 0);
    f.SerializeProperties(reader);
    reader.Finish();
    std::string messages;
    for (const String& m : reader.GetMessages()) messages += std::string(m.CStr(), m.Length()) + "\n";
    if (reader.GetError() != kArchiveOk && messages.empty()) messages = "error without message\n";
    return messages;
}

const char* const kFixtures[] = {
    // Everything, in the pretty layout.
    "Count=-5\n"
    "Small=-128\n"
    "Medium=-32768\n"
    "Wide=-9223372036854775808\n"
    "Flags=255\n"
    "Port=65535\n"
    "Mask=4294967295\n"
    "Huge=18446744073709551615\n"
    "Speed=2.5\n"
    "Enabled=1\n"
    "Name=\"a b\"\n"
    "Id=door_01\n"
    "Note=\"two\nlines\"\n"
    "Kind=KIND_C\n"
    "Tint={255,128,0,255}\n"
    "Pos={1,2,3}\n"
    "Rot={0,0.707107,0,0.707107}\n"
    "Angles={10,20,30}\n"
    "Span={0.5,2}\n"
    "Tags={\n    x,\n    y\n}\n"
    "Values={\n    1,\n    -2\n}\n"
    "Points={\n    {1,2,3},\n    {4,5,6}\n}\n"
    "Items={\n    {\n        Count=1\n        Label=first\n    },\n    {\n        Count=2\n        Label=\"\"\n    }\n}\n"
    "PushBackArgs={\n    Force=600\n    Time=0.25\n    DecelForce=100\n    MaxVelocity=12\n}\n"
    "AllowSprint=1\nAllowJump=0\nAllowCrouch=1\nSpeedMultiplier=0.75\n"
    "Target=/Levels/A/Door3\n",
    // The compact layout.
    "Count=7\nTags={a,b,c}\nItems={{Count=3\nLabel=x\n}}\nPoints={{0,0,1}}\nName=\"multi\nline\"\n",
    // Hand-written spacing and order.
    "  Span = {1, 4}\n\nCount=  12\r\nTags={ p , q }\nEnabled=0\n",
    // Strings that need quotes and escapes.
    "Name=\"say \\\"hi\\\" \\\\ back\"\nId=\"#notapragma\"\nNote=\"a,b;c=d{e}f%g|h\ttab\"\n",
    // Empty lists and an empty string.
    "Tags={}\nValues={}\nItems={}\nPoints={}\nName=\"\"\n",
    // A partial text: only one value.
    "Speed=0\n",
    // Nothing at all.
    "",
};

}  // namespace

TEST(PropertyTextRoundTrip, ReadWriteReadOfEveryFixtureGivesTheSameObject) {
    for (const char* fixture : kFixtures) {
        Fixture first;
        ASSERT_EQ(ReadFixture(first, String(fixture)), "") << fixture;
        for (uint32 options : {uint32(PTF_WRITE_ALL | PTF_PRETTY), uint32(PTF_WRITE_ALL)}) {
            String written = WriteFixture(first, options);
            Fixture second;
            EXPECT_EQ(ReadFixture(second, written), "") << written.CStr();
            EXPECT_TRUE(first == second) << "fixture:\n" << fixture << "\nwritten:\n" << written.CStr();
            // Writing the second object gives the same text again.
            EXPECT_STREQ(WriteFixture(second, options).CStr(), written.CStr());
        }
    }
}

TEST(PropertyTextRoundTrip, TheFullFixtureIsCanonical) {
    // The first fixture is in the writer's own pretty layout: it is read
    // completely and written back byte for byte.
    Fixture f;
    ASSERT_EQ(ReadFixture(f, String(kFixtures[0])), "");
    EXPECT_EQ(f.mCount, -5);
    EXPECT_EQ(f.mWide, int64(0x8000000000000000ull));
    EXPECT_EQ(f.mHuge, ~uint64(0));
    EXPECT_EQ(f.mMask, 4294967295u);
    EXPECT_STREQ(f.mNote.CStr(), "two\nlines");
    EXPECT_EQ(f.mKind, 2);
    EXPECT_EQ(f.mTint, Color(255, 128, 0, 255));
    EXPECT_EQ(f.mRot.y, 0.70710677f);
    ASSERT_EQ(f.mItems.Size(), 2u);
    EXPECT_STREQ(f.mItems[0].mLabel.CStr(), "first");
    EXPECT_EQ(f.mPoints[1].z, 6.0f);
    EXPECT_EQ(f.mPushBackArgs.mForce, 600.0f);
    EXPECT_FALSE(f.mAvatarProps.mAllowJump);
    EXPECT_EQ(f.mAvatarProps.mSpeedMultiplier, 0.75f);
    EXPECT_STREQ(f.mTarget.mName.GetText(), "Door");
    EXPECT_EQ(f.mTarget.mIndex, 3);
    EXPECT_STREQ(WriteFixture(f, PTF_WRITE_ALL | PTF_PRETTY).CStr(), kFixtures[0]);
}

TEST(PropertyTextRoundTrip, WrittenValuesReadBack) {
    // Values chosen to stress quoting, escapes and number text.
    const char* const strings[] = {"",        " ",          "plain",   "a b",       "tab\there", "line\nfeed",
                                   "cr\rlf",  "\"quoted\"", "one\"",   "back\\",     "\\\"",      "#hash",
                                   "x,y;z=w", "{braces}",   "100%|ok", "trailing  ", "  leading", "unicode \xC3\xA9"};
    for (const char* s : strings) {
        Fixture f;
        f.mName = s;
        f.mNote = String(s) + "!";
        f.mId = Symbol(s);
        f.mItems.Resize(1);
        f.mItems[0].mLabel = s;
        f.mTags.PushBack(Symbol(s));
        for (uint32 options : {uint32(PTF_WRITE_ALL | PTF_PRETTY), uint32(PTF_WRITE_ALL)}) {
            String text = WriteFixture(f, options);
            Fixture back;
            EXPECT_EQ(ReadFixture(back, text), "") << text.CStr();
            EXPECT_TRUE(f == back) << "string [" << s << "] text:\n" << text.CStr();
        }
    }

    struct Numbers {
        int64 wide;
        uint64 huge;
        float speed;
    };
    const Numbers numbers[] = {
        {int64(0x8000000000000000ull), ~uint64(0), -100.0f},
        {int64(0x7FFFFFFFFFFFFFFFull), uint64(1) << 32, 0.0f},
        {-1, 0, 99.5f},
        {int64(1) << 40, 4294967296ull * 3, 1e-3f},
    };
    for (const Numbers& n : numbers) {
        Fixture f;
        f.mWide = n.wide;
        f.mHuge = n.huge;
        f.mSpeed = n.speed;
        String text = WriteFixture(f, PTF_WRITE_ALL | PTF_PRETTY);
        Fixture back;
        EXPECT_EQ(ReadFixture(back, text), "") << text.CStr();
        EXPECT_EQ(back.mWide, n.wide);
        EXPECT_EQ(back.mHuge, n.huge);
        EXPECT_EQ(back.mSpeed, n.speed);
    }
}

TEST(PropertyTextRoundTrip, SixSignificantDigitsOnly) {
    Fixture f;
    f.mSpeed = 1234567.0f;
    f.mSpan = Range(0.0000005f, 1);
    String text = WriteFixture(f, PTF_WRITE_ALL);
    EXPECT_NE(std::string(text.CStr()).find("Speed=1.23457e+06\n"), std::string::npos) << text.CStr();
    EXPECT_NE(std::string(text.CStr()).find("Span={0,1}\n"), std::string::npos) << text.CStr();
    Fixture back;
    back.mSpeed = 0;
    // The range of Speed is -100 to 100: read leniently to see the number itself.
    PropertyTextReader reader;
    reader.Begin(text, PTF_LENIENT);
    back.SerializeProperties(reader);
    reader.Finish();
    EXPECT_EQ(back.mSpeed, 1234570.0f);
    EXPECT_EQ(back.mSpan.minValue, 0.0f);
}

TEST(PropertyTextRoundTrip, AnnotatedDescriptionParsesBack) {
    PropertyTextWriter writer(PTF_WRITE_ALL | PTF_PRETTY | PTF_ANNOTATE);
    writer.Begin();
    int32 mCount = 3;
    NS_PROPERTY(writer, mCount, "How many");
    writer.BeginGroup("Physics Settings", 2);
    writer.PushLevel(5);
    float mMass = 2.5f;
    NS_PROPERTY(writer, mMass, "Mass in kg", PropRange(0, 10));
    int32 mKind = 1;
    NS_PROPERTY(writer, mKind, "Kind", PropEnum("KIND_A, KIND_B"));
    writer.PopLevel();
    writer.EndGroup();
    Array<int32> mValues;
    mValues.PushBack(1);
    mValues.PushBack(2);
    NS_PROPERTY(writer, mValues, "Values");
    writer.Finish();
    const String text = writer.GetText();

    PropertyTextReader reader;
    reader.Begin(text, PTF_LENIENT);
    EXPECT_EQ(reader.GetError(), kArchiveOk);
    Array<PropertyTextReader::Entry> entries;
    reader.GetEntries(entries);
    ASSERT_EQ(entries.Size(), 4u) << text.CStr();

    struct Expected {
        const char* name;
        const char* help;
        const char* header;
        int32 mark;
        const char* value;
        const char* group;
        uint32 groupNumber;
        uint32 level;
    };
    const Expected expected[] = {
        {"Count", "How many", "0|0", 'i', "3", "", 1, 3},
        {"Mass", "Mass in kg", "1|0|0|10", 'g', "2.5", "Physics Settings", 2, 5},
        {"Kind", "Kind", "2|0|2|KIND_A|KIND_B", 'S', "KIND_B", "Physics Settings", 2, 5},
        {"Values", "Values", "0|1|{t{\"\"}0|0=%i0}", 0, "{\n    %i1,\n    %i2\n}", "", 1, 3},
    };
    for (size_t i = 0; i < 4; ++i) {
        const Expected& x = expected[i];
        String name, value, head, help, tail;
        GetEntryText(entries[i], name, value);
        SplitAnnotatedHeader(name, head, help, tail);
        EXPECT_STREQ(head.CStr(), x.name);
        EXPECT_STREQ(help.CStr(), x.help);
        EXPECT_STREQ(tail.CStr(), x.header);
        if (x.mark == 0) {
            EXPECT_STREQ(value.CStr(), x.value);  // a list: the whole value
        } else {
            int32 position = 0, mark = 0;
            String field;
            NextAnnotatedField(value, position, field, mark);
            EXPECT_EQ(mark, x.mark) << x.name;
            EXPECT_STREQ(field.CStr(), x.value);
        }
        EXPECT_STREQ(entries[i].groupName.GetText(), x.group) << x.name;
        EXPECT_EQ(entries[i].groupNumber, x.groupNumber) << x.name;
        EXPECT_EQ(entries[i].level, x.level) << x.name;
    }
    reader.Finish();
}
