#include <gtest/gtest.h>

#include <string>

#include "App/System/CmdLine.h"
#include "types/ObjectTypeRegistry.h"
#include "types/TypeCategory.h"
#include "types/TypeDecl.h"
#include "types/TypeList.h"
#include "support/FileEnvironment.h"

// Stand-ins for the engine classes the table names (same paths); the editor's
// classes and a few others stay unregistered, as in a game build.
namespace cattest {

#define CATTEST_CLASS(Name, Parent)          \
    class Name : public Parent {             \
        NS_DECLARE_CLASS(Name, Parent)       \
    };

CATTEST_CLASS(Group, Object)
CATTEST_CLASS(Layer, Object)
CATTEST_CLASS(Prefab, Object)
CATTEST_CLASS(LevelInfo, Object)
CATTEST_CLASS(CsgZone, Object)
CATTEST_CLASS(DecalProjector, Object)
CATTEST_CLASS(DynamicDecalProjector, DecalProjector)
CATTEST_CLASS(LightProbe, Object)
CATTEST_CLASS(MeshAggregate, Object)
CATTEST_CLASS(CoverEvaluationProbe, Object)
CATTEST_CLASS(TacticalMapPlane, Object)
CATTEST_CLASS(Hint, Object)
CATTEST_CLASS(EditInfo, Object)
// Not in the table.
CATTEST_CLASS(Crate, Object)
CATTEST_CLASS(BigPrefab, Prefab)
CATTEST_CLASS(HugePrefab, BigPrefab)
CATTEST_CLASS(TinyLevelInfo, LevelInfo)

}  // namespace cattest

NS_IMPLEMENT_CLASS(cattest::Group, Object, "/NE/Types/Base/")
NS_IMPLEMENT_CLASS(cattest::Layer, Object, "/NE/Types/Engine/")
NS_IMPLEMENT_CLASS(cattest::Prefab, Object, "/NE/Types/Engine/")
NS_IMPLEMENT_CLASS(cattest::LevelInfo, Object, "/NE/Types/Engine/")
NS_IMPLEMENT_CLASS(cattest::CsgZone, Object, "/NE/Types/Engine/")
NS_IMPLEMENT_CLASS(cattest::DecalProjector, Object, "/NE/Types/Engine/")
NS_IMPLEMENT_CLASS(cattest::DynamicDecalProjector, cattest::DecalProjector, "/NE/Types/Engine/")
NS_IMPLEMENT_CLASS(cattest::LightProbe, Object, "/NE/Types/Engine/")
NS_IMPLEMENT_CLASS(cattest::MeshAggregate, Object, "/NE/Types/GraphicsRes/")
NS_IMPLEMENT_CLASS(cattest::CoverEvaluationProbe, Object, "/NE/Types/Navigation/")
NS_IMPLEMENT_CLASS(cattest::TacticalMapPlane, Object, "/NE/Types/Navigation/")
NS_IMPLEMENT_CLASS(cattest::Hint, Object, "/NE/Types/Npc/")
NS_IMPLEMENT_CLASS(cattest::EditInfo, Object, "/NE/Types/Editor/")
NS_IMPLEMENT_CLASS(cattest::Crate, Object, "/NE/Types/Test/")
NS_IMPLEMENT_CLASS(cattest::BigPrefab, cattest::Prefab, "/NE/Types/Test/")
NS_IMPLEMENT_CLASS(cattest::HugePrefab, cattest::BigPrefab, "/NE/Types/Test/")
NS_IMPLEMENT_CLASS(cattest::TinyLevelInfo, cattest::LevelInfo, "/NE/Types/Test/")

namespace cattest {

class CategoryEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        CmdLine::SetStrippedInstallationForTesting(0);
        ObjectTypeRegistry& registry = ObjectTypeRegistry::Get();
        TypeList list;
        list.AddType(Object::GetTypeDesc());
        for (ObjectType* type :
             {Group::GetTypeDesc(), Layer::GetTypeDesc(), Prefab::GetTypeDesc(), LevelInfo::GetTypeDesc(),
              CsgZone::GetTypeDesc(), DecalProjector::GetTypeDesc(), DynamicDecalProjector::GetTypeDesc(),
              LightProbe::GetTypeDesc(), MeshAggregate::GetTypeDesc(), CoverEvaluationProbe::GetTypeDesc(),
              TacticalMapPlane::GetTypeDesc(), Hint::GetTypeDesc(), EditInfo::GetTypeDesc(), Crate::GetTypeDesc(),
              BigPrefab::GetTypeDesc(), HugePrefab::GetTypeDesc(), TinyLevelInfo::GetTypeDesc()})
            list.AddType(type);
        registry.RegisterTypes(list);
        list.Release();
        registry.Init();
    }
};

[[maybe_unused]] ::testing::Environment* const gEnvironment =
    AddFileEnvironment(new CategoryEnvironment);

class TypeCategoryTest : public ::testing::Test {
protected:
    void SetUp() override { ResetTypeCategories(); }
};

TEST_F(TypeCategoryTest, TableHoldsTheWordsOfTheListedTypes) {
    BuildTypeCategories();
    struct Case {
        ObjectType* type;
        uint32 word;
    };
    const Case cases[] = {
        {CsgZone::GetTypeDesc(), 0x2},
        {DecalProjector::GetTypeDesc(), 0x97EE},
        {EditInfo::GetTypeDesc(), 0x97EE},
        {DynamicDecalProjector::GetTypeDesc(), 0x96EE},  // listed: its own word, not its parent's
        {Group::GetTypeDesc(), 0x196EE},
        {Layer::GetTypeDesc(), 0x1A6EE},  // OR 0x12000, then 0x1000 cleared
        {MeshAggregate::GetTypeDesc(), 0x96EE},
        {Hint::GetTypeDesc(), 0x96EE},
        {LevelInfo::GetTypeDesc(), 0x82},
        {Prefab::GetTypeDesc(), 0x1F6EE},
        {LightProbe::GetTypeDesc(), 0x97EE},
        {CoverEvaluationProbe::GetTypeDesc(), 0x97EE},
        {TacticalMapPlane::GetTypeDesc(), 0x97EE},
    };
    const TypeCategoryTable& table = GetTypeCategories();
    // The listed types plus one entry for all the unregistered editor types.
    ASSERT_EQ(table.Size(), std::size(cases) + 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type->GetPath().CStr());
        const TypeCategoryEntry* entry = FindTypeCategoryEntry(c.type);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->type, c.type);
        EXPECT_EQ(entry->categories, c.word);
        EXPECT_EQ(GetTypeCategories(c.type), c.word);
        EXPECT_TRUE(c.type->IsBuilt()) << "listed types are built with the table";
    }
    // Sorted by address, each type once; the editor rows share the null entry:
    // CsgBrush (OR 0x110, clear 0x8000), CsgResult (= 0x182), then OR 0x100
    // (already set).
    EXPECT_EQ(table[0].type, nullptr);
    EXPECT_EQ(table[0].categories, 0x182u);
    for (uint32 i = 1; i < table.Size(); ++i)
        EXPECT_LT(reinterpret_cast<uintptr>(table[i - 1].type), reinterpret_cast<uintptr>(table[i].type));
}

TEST_F(TypeCategoryTest, OtherTypesAnswerTheirNearestListedAncestor) {
    struct Case {
        ObjectType* type;
        uint32 word;
        const TypeCategoryEntry* entry;
    };
    const TypeCategoryEntry* prefab = FindTypeCategoryEntry(Prefab::GetTypeDesc());
    const TypeCategoryEntry* levelInfo = FindTypeCategoryEntry(LevelInfo::GetTypeDesc());
    ASSERT_NE(prefab, nullptr);
    const Case cases[] = {
        {BigPrefab::GetTypeDesc(), 0x96EE | 0x16000, prefab},
        {HugePrefab::GetTypeDesc(), 0x96EE | 0x16000, prefab},
        {TinyLevelInfo::GetTypeDesc(), 0x82, levelInfo},
        {Crate::GetTypeDesc(), 0x96EE, nullptr},
        {Object::GetTypeDesc(), 0x96EE, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type->GetPath().CStr());
        EXPECT_EQ(FindTypeCategoryEntry(c.type), c.entry);
        EXPECT_EQ(GetTypeCategories(c.type), c.word);
    }
    EXPECT_EQ(FindTypeCategoryEntry(nullptr), nullptr);
    EXPECT_EQ(GetTypeCategories(nullptr), kTypeCategoryDefault);
}

TEST_F(TypeCategoryTest, BitQueries) {
    // A type with no listed ancestor: the default word.
    EXPECT_FALSE(TypeHasCategory(Crate::GetTypeDesc(), kTypeCategoryEditorOnly));
    EXPECT_TRUE(TypeHasCategory(Crate::GetTypeDesc(), 0x2));
    EXPECT_FALSE(TypeHasCategory(Crate::GetTypeDesc(), kTypeCategoryContainer));

    // LevelInfo: only 0x2 and 0x80.
    for (uint32 bit = 0; bit < 32; ++bit) {
        const uint32 mask = 1u << bit;
        EXPECT_EQ(TypeHasCategory(LevelInfo::GetTypeDesc(), mask), mask == 0x2 || mask == 0x80) << bit;
    }
    EXPECT_TRUE(TypeHasCategory(LevelInfo::GetTypeDesc(), 0x1 | 0x80)) << "any shared bit";

    // Containers, editor-only objects and the layer's cleared bit.
    for (ObjectType* container : {Group::GetTypeDesc(), Layer::GetTypeDesc(), Prefab::GetTypeDesc(),
                                  BigPrefab::GetTypeDesc()})
        EXPECT_TRUE(TypeHasCategory(container, kTypeCategoryContainer)) << container->GetPath().CStr();
    EXPECT_FALSE(TypeHasCategory(DecalProjector::GetTypeDesc(), kTypeCategoryContainer));
    EXPECT_TRUE(TypeHasCategory(DecalProjector::GetTypeDesc(), kTypeCategoryEditorOnly));
    EXPECT_FALSE(TypeHasCategory(DynamicDecalProjector::GetTypeDesc(), kTypeCategoryEditorOnly));
    EXPECT_FALSE(TypeHasCategory(Layer::GetTypeDesc(), kTypeCategoryHintable));
    EXPECT_TRUE(TypeHasCategory(Prefab::GetTypeDesc(), kTypeCategoryHintable));
    EXPECT_FALSE(TypeHasCategory(CsgZone::GetTypeDesc(), ~0x2u));
}

TEST_F(TypeCategoryTest, TableIsBuiltOnFirstUseAndOnlyOnce) {
    EXPECT_TRUE(GetTypeCategories().IsEmpty());
    EXPECT_TRUE(TypeHasCategory(Group::GetTypeDesc(), kTypeCategoryContainer));
    const size_t size = GetTypeCategories().Size();
    EXPECT_GT(size, 0u);
    const TypeCategoryEntry* before = GetTypeCategories().Data();
    TypeHasCategory(Crate::GetTypeDesc(), 1);
    EXPECT_EQ(GetTypeCategories().Size(), size);
    EXPECT_EQ(GetTypeCategories().Data(), before);
}

}  // namespace cattest
