// The recent-items database: the order of its lists, the history limit, and
// the database stored in the editor configuration package.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/PackageRegistryRoot.h"
#include "types/ObjectType.h"
#include "types/Package.h"
#include "types/RecentDatabase.h"

namespace {

std::vector<std::string> Items(const RecentDatabase& database, const char* kind) {
    std::vector<std::string> out;
    if (const RecentTable* table = database.FindTable(Symbol(kind)))
        for (const String& item : table->items) out.emplace_back(item.CStr());
    return out;
}

using List = std::vector<std::string>;

TEST(RecentDatabase, ListsKeepTheNewestFirstWithinTheHistorySize) {
    struct Step {
        const char* kind;
        const char* item;
        bool changed;
        List levels;  // the "Level" list afterwards
    };
    const Step steps[] = {
        {"Level", "A", true, {"A"}},
        {"Level", "B", true, {"B", "A"}},
        {"Level", "C", true, {"C", "B"}},     // A falls off the end
        {"Level", "B", true, {"B", "C"}},     // moved to the front, not repeated
        {"Level", "B", false, {"B", "C"}},    // already at the front
        {"Level", "", false, {"B", "C"}},     // empty items are never kept
        {"Mesh", "B", true, {"B", "C"}},      // another kind has its own list
    };
    RecentDatabase database;
    database.mHistorySize = 2;
    for (const Step& step : steps) {
        EXPECT_EQ(database.AddRecent(Symbol(step.kind), String(step.item)), step.changed) << step.kind << " " << step.item;
        EXPECT_EQ(Items(database, "Level"), step.levels) << step.kind << " " << step.item;
    }
    // A kind without a list gets a new one at the end.
    ASSERT_EQ(database.mTables.Size(), 2u);
    EXPECT_EQ(database.mTables[1].typeName, Symbol("Mesh"));
    EXPECT_EQ(Items(database, "Mesh"), List{"B"});
}

class RecentDatabaseStore : public ::testing::Test {
protected:
    void SetUp() override { mRoot.Start(); }

    static Package* EditorPackage() {
        return ObjectTypeRegistry::Get().GetPackageByScope(Symbol("/Configs/Editor.cfg/"));
    }
    static List Levels() {
        SmartPtr<Object> handle = GetRecentDatabase();
        const RecentDatabase* database = ObjectCast<RecentDatabase>(handle.Get());
        return database ? Items(*database, "Level") : List{"<no database>"};
    }

    PackageRegistryRoot mRoot{Object::GetTypeDesc(), RecentDatabase::GetTypeDesc()};
};

TEST_F(RecentDatabaseStore, AddedItemsAreStoredInTheEditorConfiguration) {
    SmartPtr<Object> fresh = GetRecentDatabase();
    ASSERT_NE(ObjectCast<RecentDatabase>(fresh.Get()), nullptr);
    EXPECT_EQ(ObjectCast<RecentDatabase>(fresh.Get())->mHistorySize, RecentDatabase::kDefaultHistorySize);
    EXPECT_EQ(fresh->GetType()->GetPath(), String(kRecentDatabasePath));

    const uint32 levelChanges = GetRecentLevelChangeCount();
    EXPECT_TRUE(AddRecentItem(Symbol("Level"), String("/NE/Levels/A.level")));
    EXPECT_TRUE(AddRecentItem(Symbol("Level"), String("/NE/Levels/B.level")));
    EXPECT_TRUE(AddRecentItem(Symbol("Mesh"), String("/NE/Meshes/Rock.mesh")));
    EXPECT_EQ(GetRecentLevelChangeCount(), levelChanges + 2) << "only levels count";
    EXPECT_EQ(Levels(), (List{"/NE/Levels/B.level", "/NE/Levels/A.level"})) << "a new database reads the stored text";
    ASSERT_NE(EditorPackage(), nullptr);
    EXPECT_TRUE(EditorPackage()->IsDirty());

    ASSERT_TRUE(SaveRecentDatabase());
    const std::string saved = mRoot.Folder().Read("Configs/Editor.cfg");
    EXPECT_NE(saved.find("[MRU,/NE/Types/Base/RecentDatabase]"), std::string::npos) << saved;
    EXPECT_NE(saved.find("typeName=Level"), std::string::npos) << saved;

    // The head again changes nothing and leaves the package clean.
    EXPECT_FALSE(AddRecentItem(Symbol("Level"), String("/NE/Levels/B.level")));
    EXPECT_FALSE(EditorPackage()->IsDirty());

    // A new run reads the lists back from the file.
    mRoot.Restart();
    EXPECT_EQ(Levels(), (List{"/NE/Levels/B.level", "/NE/Levels/A.level"})) << saved;
    EXPECT_TRUE(AddRecentItem(Symbol("Level"), String("/NE/Levels/A.level")));
    EXPECT_EQ(Levels(), (List{"/NE/Levels/A.level", "/NE/Levels/B.level"}));
}

TEST_F(RecentDatabaseStore, AStoredHistorySizeIsKept) {
    mRoot.Folder().Write("Configs/Editor.cfg",
                         "+version=5\n\n[MRU,/NE/Types/Base/RecentDatabase]\nHistorySize=2\nTables={\n{\ntypeName=Level\nitems={\nA,\nB\n}\n}\n}\n");
    mRoot.Restart();
    EXPECT_EQ(Levels(), (List{"A", "B"}));
    EXPECT_TRUE(AddRecentItem(Symbol("Level"), String("C")));
    EXPECT_EQ(Levels(), (List{"C", "A"}));
}

}  // namespace
