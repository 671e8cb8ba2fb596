// The physics definitions of the repository, read through the program's
// package hooks from an installation root: the engine's behaviours and
// default material, and the tests' behaviour a PhysEntity names.
#include <gtest/gtest.h>

#include "physics/PhysEntity.h"
#include "physics/PhysicsEntityDesc.h"
#include "physics/descriptors/PhysicsMaterial.h"
#include "support/FileEnvironment.h"
#include "support/LevelContentRoot.h"
#include "types/ObjectTypeRegistry.h"

namespace {

[[maybe_unused]] ::testing::Environment* const gPhysicsContentEnvironment =
    AddFileEnvironment(new LevelContentEnvironment(
        LevelContentEnvironment::kWithClassPackage,
        {{"NE/Types/Physics/!index.npkg", "NE/Types/Physics/!index.npkg"},
         {"NE/Types/Physics/Materials/!index.npkg", "NE/Types/Physics/Materials/!index.npkg"},
         {"tests/physics/content/Tests/Physics/!index.npkg", "Tests/Physics/!index.npkg"}}));

template <class T>
SmartPtr<T> CreateDefinition(const char* path) {
    ObjectType* type = ObjectTypeRegistry::Get().FindType(String(path));
    EXPECT_NE(type, nullptr) << path;
    SmartPtr<Object> made;
    if (type) Registry::Create(made, type);
    T* object = ObjectCast<T>(made.Get());
    EXPECT_NE(object, nullptr) << path;
    return object ? WeakPtr<T>(made.GetNode()).Lock() : SmartPtr<T>();
}

}  // namespace

TEST(PhysicsContent, DefinitionsReadAsTheirClasses) {
    SmartPtr<PhysicsBehavior> dynamic = CreateDefinition<PhysicsBehavior>("/NE/Types/Physics/Dynamic");
    ASSERT_TRUE(dynamic);
    EXPECT_EQ(dynamic->mPhysicsType, PhysicsBehavior::PT_DYNAMIC);
    EXPECT_FALSE(dynamic->IsStatic());

    SmartPtr<PhysicsMaterial> material = CreateDefinition<PhysicsMaterial>(PhysicsMaterial::kDefaultPath);
    ASSERT_TRUE(material);
    EXPECT_FLOAT_EQ(material->mStaticFriction, 0.5f);
    EXPECT_FLOAT_EQ(material->mDynamicFriction, 0.4f);

    SmartPtr<PhysEntity> entity = NewObject<PhysEntity>(PhysEntity::GetTypeDesc());
    SmartPtr<PhysicsBehavior> named = CreateDefinition<PhysicsBehavior>(entity->mBehaviorName.CStr());
    ASSERT_TRUE(named);
    EXPECT_EQ(named->mPhysicsType, PhysicsBehavior::PT_DYNAMIC);
    EXPECT_FLOAT_EQ(named->mDensity, 1000.0f);
}
