// The repository's smoke level content, read, cooked and loaded back with the
// engine's own classes.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "App/System/CmdLine.h"
#include "Base/Log.h"
#include "graphics/resources/Level.h"
#include "support/CachedResourceTest.h"
#include "support/FileEnvironment.h"
#include "support/LevelContentRoot.h"
#include "support/TempFolder.h"
#include "support/WorldModuleTypes.h"
#include "resources/PackageFile.h"
#include "types/BaseEntity.h"
#include "types/ObjectTypeRegistry.h"
#include "types/ResourceBase.h"
#include "world/PortsDb.h"

namespace {

// The smoke level's files, copied once the class package is in place.
class SmokeLevelEnvironment : public LevelContentEnvironment {
public:
    SmokeLevelEnvironment() : LevelContentEnvironment(kWithClassPackage) {}
    void SetUp() override {
        LevelContentEnvironment::SetUp();
        for (const char* name : {"Smoke.level", "Smoke_Prefab.level", "Smoke_Layer.level", "Smoke_ports.txt"})
            ASSERT_TRUE(CopyTestContent(name)) << "no test content " << name;
    }
};
[[maybe_unused]] ::testing::Environment* const gSmokeLevelEnvironment = AddFileEnvironment(new SmokeLevelEnvironment);

std::string SmokeLevelStr(const String& s) { return std::string(s.CStr(), s.Length()); }

using SmokeLevelTest = CachedResourceTest;

TEST_F(SmokeLevelTest, TheSmokeLevelCooksAndItsObjectsComeBack) {
    Level* level = Loaded<Level>("/Levels/Test/Smoke.level");
    ASSERT_NE(level, nullptr);
    ASSERT_EQ(level->GetState(), kResourceLoaded);
    // The level, and the three files its objects name (kept with the level):
    // its port database and its prefab's and layer's levels.
    EXPECT_EQ(GetResourceLoadCounters().mCooks, 4u);
    std::string names;
    std::string infoText;
    for (const ObjectRecord& record : level->GetInstances()) {
        names += SmokeLevelStr(ScopedName(record.scope, record.type->GetName(), record.instanceNumber).ToString()) + " ";
        if (record.type->GetName() == Symbol("LevelInfo")) infoText = SmokeLevelStr(record.text);
    }
    // The root objects, and the objects of the prefab's and the layer's
    // files: the class package names the prefab and layer classes.
    for (const char* name : {"/LevelInfo0 ", "/Entity1 ", "/Entity2 ", "/Prefab3 ", "/Layer1 ", "/Prefab3/Entity1 ",
                             "/Layer1/Entity5 "})
        EXPECT_NE(names.find(name), std::string::npos) << name << " missing from " << names;
    EXPECT_NE(level->GetPrefabType(), nullptr);
    EXPECT_NE(level->GetLayerType(), nullptr);
    for (const ObjectRecord& record : level->GetInstances()) {
        SmartPtr<Object> object;
        ObjectTypeRegistry::Get().CreateInstance(object, record.type);
        ASSERT_NE(object.Get(), nullptr) << names;
        ObjectTypeRegistry::Get().ParsePropertyText(record.type, record.text, object.Get(), 0);
        EXPECT_EQ(object->GetInstanceId(), record.instanceNumber);
        const std::string name = SmokeLevelStr(ScopedName(record.scope, record.type->GetName(), record.instanceNumber).ToString());
        if (BaseEntity* entity = ObjectCast<BaseEntity>(object.Get())) {
            const Vector at = entity->GetPosition();
            if (name == "/Entity2") EXPECT_FLOAT_EQ(at.x, 4.0f);
            // The layer's entity where its file placed it; the prefab's
            // where the prefab's override put it.
            if (name == "/Layer1/Entity5") EXPECT_FLOAT_EQ(at.z, 8.0f);
            if (name == "/Prefab3/Entity1") {
                EXPECT_FLOAT_EQ(at.x, 1.0f);
                EXPECT_FLOAT_EQ(at.y, 1.0f);
            }
        }
    }
}

TEST_F(SmokeLevelTest, TheSmokePortsConnectTheLevelStartToSpawningPlayers) {
    PortsDb* db = Loaded<PortsDb>("/Levels/Test/Smoke_ports.txt");
    ASSERT_NE(db, nullptr);
    ASSERT_EQ(db->GetState(), kResourceLoaded);
    ASSERT_EQ(db->mConnections.Size(), 1u);
    const LevelConnection& connection = db->mConnections[0];
    EXPECT_EQ(SmokeLevelStr(connection.mOutObject.GetScopedName().ToString()), "/LevelInfo0");
    EXPECT_EQ(std::string(connection.mOutName.GetText()), "OnLevelStarted");
    EXPECT_EQ(SmokeLevelStr(connection.mInObject.GetScopedName().ToString()), "/LevelInfo0");
    EXPECT_EQ(std::string(connection.mInName.GetText()), "SpawnPlayers");
    EXPECT_FALSE(connection.mLinked);
}

}  // namespace
