// Save-game files: the byte layout, reading rules, bounds on damaged input
// and the file names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/Log.h"
#include "session/SaveGame.h"
#include "support/FileEnvironment.h"
#include "support/WorldRegistry.h"
#include "types/ByteArrayArchive.h"
#include "types/ObjectTypeRegistry.h"
#include "types/Serializers.h"

namespace {

// A class whose objects are saved ("+save").
class SavedCrate : public Object {
    NS_DECLARE_CLASS(SavedCrate, Object)
public:
    int32 mHits = 0;
};
// A class that is never saved.
class UnsavedCommand : public Object {
    NS_DECLARE_CLASS(UnsavedCommand, Object)
};

// The game's data: one number and one text.
class CountingExtension : public SaveExtension {
    NS_DECLARE_CLASS(CountingExtension, SaveExtension)
public:
    void SerializeSaveData(Archive& archive) override {
        ++mVisits;
        archive.SerializeInt32(mScore);
        archive.SerializeString(mNote);
    }
    int32 mScore = 0;
    String mNote;
    int mVisits = 0;
};

}  // namespace

NS_IMPLEMENT_CLASS(SavedCrate, Object, "/Test/Saves/")
NS_IMPLEMENT_CLASS(UnsavedCommand, Object, "/Test/Saves/")
NS_IMPLEMENT_CLASS(CountingExtension, SaveExtension, "/Test/Saves/")

namespace {

class SaveFileEnvironment : public WorldRegistryEnvironment {
    void AddMoreTypes(TypeList& list) override {
        list.AddType(SavedCrate::GetTypeDesc());
        list.AddType(UnsavedCommand::GetTypeDesc());
        list.AddType(CountingExtension::GetTypeDesc());
    }

public:
    void SetUp() override {
        WorldRegistryEnvironment::SetUp();
        SavedCrate::GetTypeDesc()->mTypeFlags |= ObjectType::kFlagSaveInSaveGame;
    }
};

[[maybe_unused]] ::testing::Environment* const gSaveGameEnvironment = AddFileEnvironment(new SaveFileEnvironment);

ObjectRecord Record(ObjectType* type, const char* text, const char* scope, int32 instance) {
    ObjectRecord record;
    record.type = type;
    record.text = text;
    record.scope = Symbol(scope);
    record.instanceNumber = instance;
    return record;
}

ByteBuffer Write(SaveGameContent& content, SaveExtension* extension = nullptr) {
    ByteBuffer bytes;
    ByteArrayWriter writer;
    writer.Begin(bytes);
    WriteSaveGameFile(writer, content, extension);
    writer.End();
    return bytes;
}

std::vector<uint8> Bytes(const ByteBuffer& buffer) { return std::vector<uint8>(buffer.begin(), buffer.end()); }

void Put32(std::vector<uint8>& out, uint32 value) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8(value >> (8 * i)));
}
void PutText(std::vector<uint8>& out, const std::string& text) {
    Put32(out, uint32(text.size()));
    out.insert(out.end(), text.begin(), text.end());
}

// A sound header for hand-made files.
std::vector<uint8> HeaderBytes(int32 version = kSaveGameVersion) {
    std::vector<uint8> out;
    Put32(out, uint32(version));
    PutText(out, "/Levels/Test/Docks.level");
    PutText(out, "Docks");
    Put32(out, 0);   // save date
    Put32(out, 61);  // play time
    Put32(out, 7);   // chapter
    out.push_back(0);
    return out;
}

ByteBuffer Buffer(const std::vector<uint8>& bytes) { return ByteBuffer(bytes.data(), bytes.size()); }

// A file of everything: two saved objects of each kind, names, a placement,
// inventory names and the extension's data.
class FullSave : public ::testing::Test {
protected:
    void SetUp() override {
        ObjectType* crate = SavedCrate::GetTypeDesc();
        content.header.originalLevel = "/Levels/Test/Docks.level";
        content.header.title = "Docks";
        content.header.playTime = 61;
        content.header.chapterNumber = 7;
        content.header.brutal = true;
        content.savedObjects.PushBack(Record(crate, "Hits=1\n", "/", 1));
        content.savedObjects.PushBack(Record(crate, "Hits=2\n", "/Layer3/", 4));
        content.secondKindObjects.PushBack(Record(crate, "Hits=9\n", "/", 8));
        content.deletedObjects.PushBack(ScopedName(Symbol("/"), Symbol("SavedCrate"), 2));
        PlacedObjectRecord placed;
        placed.type = crate;
        placed.position = Vector(1, 2, 3, 0);
        placed.scope = Symbol("/");
        placed.instanceNumber = 5;
        content.placements.PushBack(placed);
        content.inventoryNames.PushBack(ScopedName(Symbol("/"), Symbol("Pistol"), 0));
        extension = NewObject<CountingExtension>(CountingExtension::GetTypeDesc());
        extension->mScore = 1234;
        extension->mNote = "relic";
        bytes = Write(content, extension.Get());
    }

    SaveGameContent content;
    SmartPtr<CountingExtension> extension;
    ByteBuffer bytes;
};

}  // namespace

TEST(SaveGameHeader, WritesItsFieldsInFileOrder) {
    SaveGameContent content;
    content.header.originalLevel = "/Levels/Test/Docks.level";
    content.header.title = "Docks";
    content.header.playTime = 61;
    content.header.chapterNumber = 7;
    std::vector<uint8> expected = HeaderBytes();
    for (int list = 0; list < 5; ++list) Put32(expected, 0);
    EXPECT_EQ(Bytes(Write(content)), expected);
    // The format version leads every file.
    EXPECT_EQ(std::vector<uint8>(expected.begin(), expected.begin() + 4), (std::vector<uint8>{0x13, 0, 0, 0}));
}

TEST_F(FullSave, ReadsBackAndMergesTheTwoStates) {
    SmartPtr<CountingExtension> reader = NewObject<CountingExtension>(CountingExtension::GetTypeDesc());
    SmartPtr<SaveGame> save = SaveGame::Make(bytes, reader, String("CONTINUE.SAV"));
    ASSERT_EQ(save->GetError(), 0) << save->GetDamage().CStr();
    EXPECT_EQ(save->mHeader.originalLevel, String("/Levels/Test/Docks.level"));
    EXPECT_EQ(save->mHeader.title, String("Docks"));
    EXPECT_EQ(save->mHeader.playTime, 61);
    EXPECT_EQ(save->mHeader.chapterNumber, 7);
    EXPECT_TRUE(save->mHeader.brutal);

    // The first state holds every saved object, the first kind first; the
    // second only those of roles 3 and 4. Both have the deleted names.
    ASSERT_EQ(save->mFirstState.savedObjects.Size(), 3u);
    EXPECT_EQ(save->mFirstState.savedObjects[0].text, String("Hits=1\n"));
    EXPECT_EQ(save->mFirstState.savedObjects[1].scope, Symbol("/Layer3/"));
    EXPECT_EQ(save->mFirstState.savedObjects[1].instanceNumber, 4);
    EXPECT_EQ(save->mFirstState.savedObjects[2].text, String("Hits=9\n"));
    EXPECT_EQ(save->mFirstState.savedObjects[2].type, SavedCrate::GetTypeDesc());
    ASSERT_EQ(save->mSecondState.savedObjects.Size(), 1u);
    EXPECT_EQ(save->mSecondState.savedObjects[0].instanceNumber, 8);
    ASSERT_EQ(save->mFirstState.deletedObjects.Size(), 1u);
    EXPECT_EQ(save->mFirstState.deletedObjects[0], ScopedName(Symbol("/"), Symbol("SavedCrate"), 2));
    EXPECT_EQ(save->mSecondState.deletedObjects.Size(), 1u);
    ASSERT_EQ(save->mFirstState.movedObjects.Size(), 1u);
    EXPECT_EQ(save->mFirstState.movedObjects[0].instanceNumber, 5);
    EXPECT_TRUE(save->mSecondState.movedObjects.IsEmpty());
    ASSERT_EQ(save->mInventoryNames.Size(), 1u);
    EXPECT_EQ(save->mInventoryNames[0].mName, Symbol("Pistol"));
    EXPECT_EQ(reader->mScore, 1234);
    EXPECT_EQ(reader->mNote, String("relic"));
    EXPECT_EQ(Bytes(save->mBytes), Bytes(bytes));
}

TEST(SaveGameFile, AnEmptySaveStillLetsTheExtensionRead) {
    SaveGameContent content;
    SmartPtr<CountingExtension> writer = NewObject<CountingExtension>(CountingExtension::GetTypeDesc());
    writer->mScore = 5;
    ByteBuffer bytes = Write(content, writer.Get());
    SmartPtr<CountingExtension> reader = NewObject<CountingExtension>(CountingExtension::GetTypeDesc());
    SmartPtr<SaveGame> save = SaveGame::Make(bytes, reader, String("CONTINUE.SAV"));
    EXPECT_EQ(save->GetError(), 0);
    EXPECT_TRUE(save->mFirstState.isEmpty());
    EXPECT_EQ(reader->mVisits, 1);
    EXPECT_EQ(reader->mScore, 5);
}

TEST_F(FullSave, OtherVersionsAreOutdatedAndLeaveTheStateEmpty) {
    for (int32 version : {18, 20, 0, -1}) {
        std::vector<uint8> raw = Bytes(bytes);
        for (int i = 0; i < 4; ++i) raw[i] = uint8(uint32(version) >> (8 * i));
        SmartPtr<CountingExtension> reader = NewObject<CountingExtension>(CountingExtension::GetTypeDesc());
        LogCaptureList errors;
        ScopedLogCapture capture(&errors);
        SmartPtr<SaveGame> save = SaveGame::Make(Buffer(raw), reader, String("CONTINUE.SAV"));
        EXPECT_EQ(save->GetError(), 2) << version;
        EXPECT_EQ(save->mHeader.version, version);
        EXPECT_TRUE(save->mHeader.originalLevel.IsEmpty()) << version;
        EXPECT_TRUE(save->mFirstState.isEmpty()) << version;
        EXPECT_TRUE(save->mSecondState.isEmpty()) << version;
        EXPECT_TRUE(save->mInventoryNames.IsEmpty()) << version;
        EXPECT_EQ(reader->mVisits, 0) << version;
    }
}

TEST_F(FullSave, EveryTruncationIsRefusedWithNothingHalfRead) {
    const std::vector<uint8> raw = Bytes(bytes);
    for (size_t length = 0; length < raw.size(); ++length) {
        LogCaptureList errors;
        ScopedLogCapture capture(&errors);
        SmartPtr<CountingExtension> reader = NewObject<CountingExtension>(CountingExtension::GetTypeDesc());
        SmartPtr<SaveGame> save = SaveGame::Make(ByteBuffer(raw.data(), length), reader, String("07.SAV"));
        ASSERT_NE(save->GetError(), 0) << length;
        EXPECT_TRUE(save->mFirstState.isEmpty()) << length;
        EXPECT_TRUE(save->mInventoryNames.IsEmpty()) << length;
        ASSERT_EQ(errors.Count(), 1u) << length;
        EXPECT_NE(std::string(errors[0].CStr()).find("Save file 07.SAV is damaged: "), std::string::npos) << errors[0].CStr();
    }
}

TEST(SaveGameFile, DamagedFilesAreRefusedWithTheirReason) {
    const ObjectType* unsaved = UnsavedCommand::GetTypeDesc();
    struct Case {
        const char* name;
        std::vector<uint8> body;
        int32 error;
        const char* reason;
    };
    auto body = [](std::initializer_list<std::vector<uint8>> parts) {
        std::vector<uint8> out = HeaderBytes();
        for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
        return out;
    };
    auto count = [](uint32 n) {
        std::vector<uint8> out;
        Put32(out, n);
        return out;
    };
    auto text = [](const std::string& t) {
        std::vector<uint8> out;
        PutText(out, t);
        return out;
    };
    std::vector<uint8> overlong = count(0x200001);
    overlong.resize(overlong.size() + 0x200001, 'x');
    const std::string unsavedName = unsaved->GetPath().CStr();
    const Case cases[] = {
        {"huge count", body({count(0x40000000)}), 1, "cannot fit"},
        {"count just past the bytes", body({count(3), text("/Test/Saves/SavedCrate"), text(""), text("/"), count(1)}),
         1, "cannot fit"},
        {"string over the limit", body({count(1), overlong}), 3, "saved objects 1 of 1"},
        {"type that is not saved", body({count(1), text(unsavedName), text(""), text("/"), count(1)}), 3,
         "not saved in save games"},
        {"huge name count", body({count(0), count(0), count(0x7FFFFFFF)}), 1, "deleted-object names"},
    };
    for (const Case& c : cases) {
        LogCaptureList errors;
        ScopedLogCapture capture(&errors);
        SmartPtr<SaveGame> save = SaveGame::Make(Buffer(c.body), SmartPtr<SaveExtension>(), String("X.SAV"));
        EXPECT_EQ(save->GetError(), c.error) << c.name;
        EXPECT_NE(std::string(save->GetDamage().CStr()).find(c.reason), std::string::npos)
            << c.name << ": " << save->GetDamage().CStr();
        EXPECT_TRUE(save->mFirstState.isEmpty()) << c.name;
    }
}

TEST(SaveGameFile, ATypeThatNoLongerExistsReadsAsNone) {
    std::vector<uint8> raw = HeaderBytes();
    Put32(raw, 1);
    PutText(raw, "/Test/Saves/Gone");
    PutText(raw, "Hits=3\n");
    PutText(raw, "/");
    Put32(raw, 4);
    for (int list = 0; list < 4; ++list) Put32(raw, 0);
    SmartPtr<SaveGame> save = SaveGame::Make(Buffer(raw), SmartPtr<SaveExtension>(), String("X.SAV"));
    ASSERT_EQ(save->GetError(), 0) << save->GetDamage().CStr();
    ASSERT_EQ(save->mFirstState.savedObjects.Size(), 1u);
    EXPECT_EQ(save->mFirstState.savedObjects[0].type, nullptr);
}

TEST(SaveGameNames, ChapterAndLevelNames) {
    EXPECT_EQ(MakeChapterSaveName(7), String("07.SAV"));
    EXPECT_EQ(MakeChapterSaveName(3), String("03.SAV"));
    EXPECT_EQ(MakeChapterSaveName(12), String("12.SAV"));
    EXPECT_EQ(MakeChapterSaveName(100), String("100.SAV"));
    EXPECT_EQ(MakeLevelSaveName(String("/Levels/Chapter1/Docks.level"), 64), String("LEVELS-CHAPTER1-DOCKS.SAV"));
    EXPECT_EQ(MakeLevelSaveName(String("/Levels/v1.2/Docks"), 64), String("LEVELS-V1.2-DOCKS.SAV"));
}

TEST(SaveGameNames, OverLongNamesKeepTheirTailAndStayApart) {
    const String a("/Levels/AVeryLongFolderNameThatGoesOnAndOn/Episode/Chapter1/TheDocksAtNight.level");
    const String b("/Levels/AnotherVeryLongFolderNameGoingOnAndOn/Episode/Chapter1/TheDocksAtNight.level");
    const String nameA = MakeLevelSaveName(a, 64);
    const String nameB = MakeLevelSaveName(b, 64);
    EXPECT_EQ(nameA.Length(), 64u);
    EXPECT_EQ(nameB.Length(), 64u);
    EXPECT_NE(nameA, nameB);
    const std::string textA = nameA.CStr();
    EXPECT_EQ(textA.substr(textA.size() - 20), "-THEDOCKSATNIGHT.SAV");
    EXPECT_EQ(textA[8], '-');
    EXPECT_EQ(textA.substr(0, 8).find_first_not_of("0123456789ABCDEF"), std::string::npos) << textA;
    // The same path always gives the same name.
    EXPECT_EQ(MakeLevelSaveName(a, 64), nameA);
}
