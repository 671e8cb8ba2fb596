// The level class takes its role classes from class packages: the level
// class's own entry, and a named level type's entry over it.
#include <gtest/gtest.h>

#include <string>

#include "graphics/resources/Level.h"
#include "support/CachedResourceTest.h"
#include "support/FileEnvironment.h"
#include "support/PackageRegistryRoot.h"
#include "types/BaseEntity.h"
#include "types/TypeDecl.h"

namespace lvroles {

class RoleCrate : public BaseEntity {
    NS_DECLARE_CLASS(RoleCrate, BaseEntity)
};
class RolePrefab : public BaseEntity {
    NS_DECLARE_CLASS(RolePrefab, BaseEntity)
};
class RoleMarker : public BaseEntity {
    NS_DECLARE_CLASS(RoleMarker, BaseEntity)
};

}  // namespace lvroles

NS_IMPLEMENT_CLASS(lvroles::RoleCrate, BaseEntity, "/NE/Types/LvRoles/")
NS_IMPLEMENT_CLASS(lvroles::RolePrefab, BaseEntity, "/NE/Types/LvRoles/")
NS_IMPLEMENT_CLASS(lvroles::RoleMarker, BaseEntity, "/NE/Types/LvRoles/")

namespace {

using namespace lvroles;

PackageRegistryRoot* gRolesRoot = nullptr;

class RolesEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        gRolesRoot = new PackageRegistryRoot({Object::GetTypeDesc(), ResourceBase::GetTypeDesc(), Level::GetTypeDesc(),
                                              BaseLayer::GetTypeDesc(), BaseEntity::GetTypeDesc(),
                                              RoleCrate::GetTypeDesc(), RolePrefab::GetTypeDesc(),
                                              RoleMarker::GetTypeDesc()});
        const TempFolder& root = gRolesRoot->Folder();
        root.Write("NE/Types/GraphicsRes/!index.npkg",
                   "[Level]\nPrefabType=/NE/Types/LvRoles/RolePrefab\nEntityType=/NE/Types/LvRoles/RoleCrate\n");
        // A named level type whose own entry changes one role.
        root.Write("Levels/R/!index.npkg", "[Own.level,/NE/Types/GraphicsRes/Level]\nEntityType=/NE/Types/LvRoles/RoleMarker\n");
        const char* body = "[Level]\nversion=40\n"
                           "</NE/Types/LvRoles/RolePrefab>\nInstance=2\nLevel=/Levels/R/Part.level\nPosition={5,0,0}\n";
        root.Write("Levels/R/Plain.level", body);
        root.Write("Levels/R/Own.level", body);
        root.Write("Levels/R/Part.level",
                   "[Level]\nversion=40\n</NE/Types/LvRoles/RoleCrate>\nInstance=1\nPosition={1,0,0}\n"
                   "</NE/Types/LvRoles/RoleMarker>\nInstance=1\nPosition={1,0,0}\n");
        gRolesRoot->Start();
    }
    void TearDown() override {
        delete gRolesRoot;
        gRolesRoot = nullptr;
    }
};
[[maybe_unused]] ::testing::Environment* const gRolesEnvironment = AddFileEnvironment(new RolesEnvironment);

using LevelRolesTest = CachedResourceTest;

// The prefab block includes its file under /Prefab2/ either way; the
// prefab's placement moves only objects of the entity role, which the named
// level type chose for itself.
TEST_F(LevelRolesTest, RolesComeFromTheClassPackageAndANamedLevelsOwnEntry) {
    struct Case {
        const char* path;
        ObjectType* entityRole;
        const char* moved;  // the class whose object the placement moved
    };
    for (const Case& c : {Case{"/Levels/R/Plain.level", RoleCrate::GetTypeDesc(), "RoleCrate"},
                          Case{"/Levels/R/Own.level", RoleMarker::GetTypeDesc(), "RoleMarker"}}) {
        Level* level = Loaded<Level>(c.path);
        ASSERT_NE(level, nullptr) << c.path;
        ASSERT_EQ(level->GetState(), kResourceLoaded) << c.path;
        EXPECT_EQ(level->GetPrefabType(), RolePrefab::GetTypeDesc()) << c.path;
        EXPECT_EQ(level->GetEntityType(), c.entityRole) << c.path;
        int included = 0;
        for (const ObjectRecord& record : level->GetInstances()) {
            if (record.scope != Symbol("/Prefab2/")) continue;
            ++included;
            SmartPtr<Object> object;
            ObjectTypeRegistry::Get().CreateInstance(object, record.type);
            ASSERT_NE(object.Get(), nullptr);
            ObjectTypeRegistry::Get().ParsePropertyText(record.type, record.text, object.Get(), 0);
            const bool moved = std::string(record.type->GetName().c_str()) == c.moved;
            EXPECT_FLOAT_EQ(ObjectCast<BaseEntity>(object.Get())->GetPosition().x, moved ? 6.0f : 1.0f)
                << c.path << " " << record.type->GetName().c_str();
        }
        EXPECT_EQ(included, 2) << c.path;
    }
}

// A level cooked under one set of roles is cooked again once the class
// package names others, and then follows them.
TEST_F(LevelRolesTest, ChangedClassPackageRebuildsTheLevel) {
    const TempFolder& root = gRolesRoot->Folder();
    const std::string original = "[Level]\nPrefabType=/NE/Types/LvRoles/RolePrefab\nEntityType=/NE/Types/LvRoles/RoleCrate\n";
    Level* level = Loaded<Level>("/Levels/R/Plain.level");
    ASSERT_NE(level, nullptr);
    ASSERT_EQ(level->GetEntityType(), RoleCrate::GetTypeDesc());

    root.Write("NE/Types/GraphicsRes/!index.npkg",
               "[Level]\nPrefabType=/NE/Types/LvRoles/RolePrefab\nEntityType=/NE/Types/LvRoles/RoleMarker\n");
    gRolesRoot->Restart();
    Restart();
    level = Loaded<Level>("/Levels/R/Plain.level");
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(GetResourceLoadCounters().mRebuilds, 2u) << "the changed package is a source of the level and of its prefab file";
    EXPECT_EQ(level->GetEntityType(), RoleMarker::GetTypeDesc());
    // The cooked records follow the new role: the prefab's placement now moves
    // the marker, not the crate.
    for (const ObjectRecord& record : level->GetInstances()) {
        if (record.scope != Symbol("/Prefab2/")) continue;
        SmartPtr<Object> object;
        ObjectTypeRegistry::Get().CreateInstance(object, record.type);
        ASSERT_NE(object.Get(), nullptr);
        ObjectTypeRegistry::Get().ParsePropertyText(record.type, record.text, object.Get(), 0);
        const bool marker = record.type == RoleMarker::GetTypeDesc();
        EXPECT_FLOAT_EQ(ObjectCast<BaseEntity>(object.Get())->GetPosition().x, marker ? 6.0f : 1.0f)
            << record.type->GetName().c_str();
    }

    root.Write("NE/Types/GraphicsRes/!index.npkg", original);
    gRolesRoot->Restart();
}

}  // namespace
