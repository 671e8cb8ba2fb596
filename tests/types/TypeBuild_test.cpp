#include <gtest/gtest.h>

#include <string>

#include "App/System/CmdLine.h"
#include "support/TempFolder.h"
#include "types/Archive.h"
#include "types/ObjectTypeRegistry.h"
#include "resources/PackageFile.h"
#include "types/PropertyDecl.h"
#include "types/TypeBuild.h"
#include "types/TypeDecl.h"
#include "types/TypeList.h"
#include "support/FileEnvironment.h"

namespace buildtest {

class Widget : public Object {
    NS_DECLARE_CLASS(Widget, Object)
    int32 mSize = 10;
    int32 mColor = 1;
    int mChanges = 0;
    void SerializeProperties(Archive& archive) override {
        Object::SerializeProperties(archive);
        PropertyDecl size = PropertyDecl::Member("mSize", "Size");
        archive.SetPropertyName(&size);
        archive.SerializeInt32(mSize);
        PropertyDecl color = PropertyDecl::Member("mColor", "Colour index");
        archive.SetPropertyName(&color);
        archive.SerializeInt32(mColor);
    }
    void OnPropertiesChanged(int32) override { ++mChanges; }
};

}  // namespace buildtest

NS_IMPLEMENT_CLASS(buildtest::Widget, Object, "/NE/Types/BuildTest/")

namespace buildtest {

struct TestHooks : PackageFileHooks {
    void* CreateDependencyDatabase(ObjectTypeRegistry&) override { return nullptr; }
    void DestroyDependencyDatabase(void*) override {}
};

TestHooks gHooks;
TempFolder* gRoot = nullptr;

class BuildEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        gRoot = new TempFolder();
        gRoot->MakeFolder("NE");
        SetRootDirForTesting(gRoot->Str());
        CmdLine::SetStrippedInstallationForTesting(-1);
        ObjectTypeRegistry& registry = ObjectTypeRegistry::Get();
        registry.SetHooks(&gHooks);
        TypeList list;
        list.AddType(Object::GetTypeDesc());
        list.AddType(Widget::GetTypeDesc());
        registry.RegisterTypes(list);
        list.Release();
        registry.Init();
    }
    void TearDown() override { delete gRoot; }
};

[[maybe_unused]] ::testing::Environment* const gEnvironment =
    AddFileEnvironment(new BuildEnvironment);

ObjectTypeRegistry& Reg() { return ObjectTypeRegistry::Get(); }

Widget* AsWidget(const SmartPtr<Object>& object) { return ObjectCast<Widget>(object.Get()); }

// A named type under the widget class (or another base) with a text.
ObjectType* MakeType(const char* path, const char* text, ObjectType* base = nullptr) {
    ObjectType* type = Reg().FindOrCreateType(String(path), base ? base : Widget::GetTypeDesc(), 0, 0, false);
    if (type && text) Reg().BuildTypeFromText(type, String(text));
    return type;
}

std::string TypeText(ObjectType* type, uint32 options = ObjectTypeRegistry::kTextForPackage) {
    String out;
    Reg().GetTypeText(type, out, options);
    return out.CStr();
}

TEST(TypeBuild, TypeTextHoldsOnlyWhatDiffersFromTheParent) {
    ObjectType* big = MakeType("/BT/Text/Big", "Size=20\n");
    ObjectType* blue = MakeType("/BT/Text/BlueBig", "Color=3\n", big);
    ObjectType* same = MakeType("/BT/Text/Same", "Size=20\n", big);
    ASSERT_TRUE(big && blue && same);
    EXPECT_EQ(TypeText(big), "Size=20\n");
    EXPECT_EQ(TypeText(blue), "Color=3\n");
    EXPECT_EQ(TypeText(same), "") << "equal to the parent's defaults";
    const std::string whole = TypeText(blue, ObjectTypeRegistry::kTextForConfig);
    EXPECT_NE(whole.find("Size=20"), std::string::npos) << whole;
    EXPECT_NE(whole.find("Color=3"), std::string::npos) << whole;
}

TEST(TypeBuild, ObjectTextHoldsWhatDiffersFromItsType) {
    ObjectType* big = MakeType("/BT/Obj/Big", "Size=20\n");
    SmartPtr<Object> object;
    Reg().CreateInstance(object, big);
    ASSERT_NE(AsWidget(object), nullptr);
    EXPECT_EQ(AsWidget(object)->mSize, 20);

    String text;
    Reg().GetObjectText(object, text, ObjectTypeRegistry::kTextForPackage);
    EXPECT_EQ(std::string(text.CStr()), "");
    AsWidget(object)->mColor = 9;
    Reg().GetObjectText(object, text, ObjectTypeRegistry::kTextForPackage);
    EXPECT_EQ(std::string(text.CStr()), "Color=9\n");
    Reg().GetObjectText(object, text, ObjectTypeRegistry::kTextForConfig);
    EXPECT_NE(std::string(text.CStr()).find("Size=20"), std::string::npos) << "whole text";
}

TEST(TypeBuild, FailingTextLeavesTheTypeFailed) {
    ObjectType* bad = MakeType("/BT/Fail/Bad", nullptr);
    ASSERT_NE(bad, nullptr);
    EXPECT_FALSE(Reg().BuildTypeFromText(bad, String("Size={{{\n")));
    EXPECT_TRUE(bad->IsFailed());
    SmartPtr<Object> object;
    Reg().CreateInstance(object, bad);
    EXPECT_FALSE(object.IsValid());
    ObjectType* child = Reg().FindOrCreateType(String("/BT/Fail/Child"), bad, 0, 0, false);
    EXPECT_EQ(child, nullptr) << "nothing derives from a failed type";

    // A new text gives it another chance.
    EXPECT_TRUE(Reg().BuildTypeFromText(bad, String("Size=2\n")));
    Reg().CreateInstance(object, bad);
    ASSERT_NE(AsWidget(object), nullptr);
    EXPECT_EQ(AsWidget(object)->mSize, 2);
}

TEST(TypeBuild, EditReachesDerivedTypesAndLiveInstancesLineByLine) {
    ObjectType* base = MakeType("/BT/Edit/Base", "Size=5\n");
    ObjectType* derived = MakeType("/BT/Edit/Derived", "Color=4\n", base);
    SmartPtr<Object> a, b;
    Reg().CreateInstance(a, base);
    Reg().CreateInstance(b, derived);
    AsWidget(b)->mColor = 77;  // a live change the edit must not overwrite
    AsWidget(b)->mFlags[1] = 0;

    EXPECT_FALSE(Reg().SetTypeText(base, String("Size=6\n"), true));
    EXPECT_EQ(TypeText(base), "Size=6\n");
    EXPECT_TRUE(base->mPackage->IsDirty());
    EXPECT_EQ(AsWidget(a)->mSize, 6);
    EXPECT_EQ(AsWidget(b)->mSize, 6);
    EXPECT_EQ(AsWidget(b)->mColor, 77) << "only the changed line is applied";
    EXPECT_EQ(AsWidget(b)->mChanges, 1);

    SmartPtr<Object> fresh;
    Reg().CreateInstance(fresh, derived);
    EXPECT_EQ(AsWidget(fresh)->mSize, 6);
    EXPECT_EQ(AsWidget(fresh)->mColor, 4);
}

TEST(TypeBuild, ReconstructKeepsTheHandle) {
    ObjectType* type = MakeType("/BT/Rebuild/Thing", "Size=8\n");
    SmartPtr<Object> object;
    Reg().CreateInstance(object, type);
    WeakPtr<Object> weak(object);
    AsWidget(object)->mSize = 99;
    Reg().ReconstructInstance(object);
    ASSERT_NE(AsWidget(object), nullptr);
    EXPECT_EQ(AsWidget(object)->mSize, 8);
    EXPECT_EQ(weak.Get(), object.Get());
    EXPECT_EQ(object->GetType(), type);
}

TEST(TypeBuild, MergeTypeTextTellsWhetherTheMeshChanged) {
    ObjectType* type = MakeType("/BT/Merge/Thing", "Size=8\n");
    EXPECT_FALSE(Reg().MergeTypeText(type, String("Size=8"))) << "same text";
    EXPECT_FALSE(Reg().MergeTypeText(type, String("Size=9")));
    EXPECT_FALSE(type->IsBuilt());
    EXPECT_TRUE(Reg().MergeTypeText(type, String("Mesh=/Meshes/A")));
    EXPECT_NE(std::string(type->GetPropertyText().CStr()).find("Mesh=/Meshes/A"), std::string::npos);
}

}  // namespace buildtest
