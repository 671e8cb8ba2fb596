#include "resources/LevelRecords.h"

#include <gtest/gtest.h>

#include <string>

#include "Base/ByteBuffer.h"
#include "types/ByteArrayArchive.h"
#include "types/PropertyDecl.h"
#include "types/PropertyTextReader.h"
#include "types/PropertyTextWriter.h"

namespace {

std::string LevelRecordsStr(const String& s) { return std::string(s.CStr(), s.Length()); }

template <class Record>
void RoundTrip(Record& in, Record& out) {
    ByteBuffer buffer;
    ByteArrayWriter writer;
    writer.Begin(buffer);
    in.Serialize(writer);
    ASSERT_FALSE(writer.HasFailed());
    ByteArrayReader reader;
    reader.SetBuffer(buffer);
    out.Serialize(reader);
    EXPECT_FALSE(reader.HasFailed());
    EXPECT_EQ(size_t(reader.GetPosition()), buffer.Size());
}

ObjectRecord MakeRecord(const char* text, const char* scope, int32 instance) {
    ObjectRecord r;
    r.text = text;
    r.scope = Symbol(scope);
    r.instanceNumber = instance;
    return r;
}

TEST(LevelRecords, NewRecordsAreEmpty) {
    ObjectRecord r;
    EXPECT_EQ(r.type, nullptr);
    EXPECT_TRUE(r.text.IsEmpty());
    EXPECT_EQ(r.instanceNumber, -1);
    LevelOpenRecord open;
    EXPECT_EQ(open.level, nullptr);
    EXPECT_EQ(open.value, 0);
    EXPECT_FALSE(open.flags[0] || open.flags[1] || open.flags[2]);
    EXPECT_TRUE(open.state.isEmpty());
}

TEST(LevelRecords, StateIsEmptyOnlyWhenAllThreeListsAre) {
    LevelStateData state;
    EXPECT_TRUE(state.isEmpty());
    state.deletedObjects.PushBack(ScopedName(Symbol("/"), Symbol("Door"), 2));
    EXPECT_FALSE(state.isEmpty());
    state.clear();
    EXPECT_TRUE(state.isEmpty());
    state.movedObjects.EmplaceBack();
    EXPECT_FALSE(state.isEmpty());
    state.clear();
    state.savedObjects.PushBack(MakeRecord("A=1\n", "/", 0));
    EXPECT_FALSE(state.isEmpty());
    state.clear();
    EXPECT_TRUE(state.isEmpty());
}

TEST(LevelRecords, BinaryRoundTripsKeepEveryField) {
    // Instance -1 travels as a uint32 and comes back as -1.
    ObjectRecord record = MakeRecord("Instance=7\nName=\"x\"\n", "/Prefab3/Layer1/", -1), recordBack;
    RoundTrip(record, recordBack);
    EXPECT_EQ(LevelRecordsStr(recordBack.text), LevelRecordsStr(record.text));
    EXPECT_EQ(recordBack.scope, record.scope);
    EXPECT_EQ(recordBack.instanceNumber, -1);

    PlacedObjectRecord placed, placedBack;
    placed.position = Vector(1, -2, 3.5f, 0);
    placed.rotation = Quaternion(0, 0.6f, 0, 0.8f);
    placed.scope = Symbol("/Prefab1/");
    placed.instanceNumber = 12;
    RoundTrip(placed, placedBack);
    EXPECT_EQ(placedBack.position.y, -2);
    EXPECT_EQ(placedBack.rotation.w, 0.8f);
    EXPECT_EQ(placedBack.scope, placed.scope);
    EXPECT_EQ(placedBack.instanceNumber, 12);

    // Empty lists read back empty; the uint16 and the flags keep their values.
    LevelOpenRecord open, openBack;
    open.texts[0] = "first";
    open.texts[1] = "second";
    open.value = 0xBEEF;
    open.flags[1] = true;
    openBack.state.savedObjects.PushBack(MakeRecord("stale\n", "/", 1));
    RoundTrip(open, openBack);
    EXPECT_TRUE(openBack.state.isEmpty());
    EXPECT_EQ(LevelRecordsStr(openBack.texts[1]), "second");
    EXPECT_EQ(openBack.value, 0xBEEF);
    EXPECT_FALSE(openBack.flags[0]);
    EXPECT_TRUE(openBack.flags[1]);
    EXPECT_FALSE(openBack.flags[2]);

    LevelStateRecord state, stateBack;
    state.state.savedObjects.PushBack(MakeRecord("A=1\n", "/", 0));
    state.state.savedObjects.PushBack(MakeRecord("B=2\n", "/Layer1/", 4));
    state.state.deletedObjects.PushBack(ScopedName(Symbol("/Layer1/"), Symbol("Crate"), 3));
    RoundTrip(state, stateBack);
    ASSERT_EQ(stateBack.state.savedObjects.Size(), 2u);
    EXPECT_EQ(LevelRecordsStr(stateBack.state.savedObjects[1].text), "B=2\n");
    EXPECT_EQ(stateBack.state.savedObjects[1].instanceNumber, 4);
    ASSERT_EQ(stateBack.state.deletedObjects.Size(), 1u);
    EXPECT_EQ(stateBack.state.deletedObjects[0], ScopedName(Symbol("/Layer1/"), Symbol("Crate"), 3));

    LevelNameRecord name, nameBack;
    name.text = "Start";
    RoundTrip(name, nameBack);
    EXPECT_EQ(LevelRecordsStr(nameBack.text), "Start");
}

TEST(LevelRecordLists, ADamagedCountNeverSizesThePlainList) {
    Array<ObjectRecord> list;
    list.PushBack(MakeRecord("A=1\n", "/", 0));
    list.PushBack(MakeRecord("B=2\n", "/", 1));
    ByteBuffer buffer;
    ByteArrayWriter writer;
    writer.Begin(buffer);
    SerializeObjectRecordList(writer, list);

    // The count claims about four billion records; the data holds two.
    Array<uint8> bytes;
    for (uint8 b : buffer) bytes.PushBack(b);
    bytes[0] = bytes[1] = bytes[2] = bytes[3] = 0xFF;
    Array<ObjectRecord> back;
    ByteArrayReader reader;
    reader.SetBuffer(bytes.begin(), bytes.Size());
    SerializeObjectRecordList(reader, back);
    EXPECT_TRUE(reader.HasFailed());
    ASSERT_EQ(back.Size(), 2u);
    EXPECT_EQ(LevelRecordsStr(back[1].text), "B=2\n");

    // The exact count reads back exactly.
    ByteArrayReader exact;
    exact.SetBuffer(buffer);
    SerializeObjectRecordList(exact, back);
    EXPECT_FALSE(exact.HasFailed());
    EXPECT_EQ(back.Size(), 2u);
}

PropertyDecl gOverridesDecl = PropertyDecl::Member("mOverrides", "Overrides");

TEST(LevelRecordLists, OverridesTravelAsATextListAndAnAbsentListStaysAsItWas) {
    Array<ObjectOverride> overrides;
    overrides.EmplaceBack();
    overrides[0].mName = "/Prefab3/Door2";
    overrides[0].mProperties = "Locked=1\n";
    overrides.EmplaceBack();
    overrides[1].mName = "/Prefab3/Lamp";
    PropertyTextWriter writer;
    writer.Begin();
    writer.SetPropertyName(&gOverridesDecl);
    SerializeObjectOverrideProperty(writer, overrides);
    writer.Finish();
    const std::string text = LevelRecordsStr(writer.GetText());
    EXPECT_NE(text.find("Overrides"), std::string::npos) << text;
    EXPECT_NE(text.find("Name"), std::string::npos) << text;
    EXPECT_NE(text.find("Properties"), std::string::npos) << text;

    Array<ObjectOverride> back;
    PropertyTextReader reader;
    reader.Begin(writer.GetText(), 0);
    reader.SetPropertyName(&gOverridesDecl);
    SerializeObjectOverrideProperty(reader, back);
    reader.Finish();
    ASSERT_EQ(back.Size(), 2u) << text;
    EXPECT_EQ(LevelRecordsStr(back[0].mName), "/Prefab3/Door2");
    EXPECT_EQ(LevelRecordsStr(back[0].mProperties), "Locked=1\n");
    EXPECT_EQ(LevelRecordsStr(back[1].mName), "/Prefab3/Lamp");
    EXPECT_TRUE(back[1].mProperties.IsEmpty());

    // A text without the property leaves the list alone.
    const String unrelated = "Something=1\n";
    PropertyTextReader other;
    other.Begin(unrelated, PTF_LENIENT);
    other.SetPropertyName(&gOverridesDecl);
    SerializeObjectOverrideProperty(other, back);
    other.Finish();
    EXPECT_EQ(back.Size(), 2u);
}

}  // namespace
