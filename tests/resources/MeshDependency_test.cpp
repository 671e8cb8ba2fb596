// A type's "Mesh" entry edited through MergeTypeText: the type's strong and
// weak dependency sets in the dependency database follow the new mesh at
// once, through the mesh link (here the default one and a stand-in for the
// geometry module), with a stand-in mesh resource class.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/FileEnvironment.h"
#include "App/System/CmdLine.h"
#include "resources/DependencyDb.h"
#include "resources/MeshLink.h"
#include "support/ResourceTestSupport.h"
#include "support/TempFolder.h"
#include "types/Archive.h"
#include "types/ObjectTypeRegistry.h"
#include "resources/PackageFile.h"
#include "types/PropertyDecl.h"
#include "types/ResourceBase.h"
#include "types/TypeDecl.h"
#include "types/TypeList.h"

namespace meshdeps {

// Stands in for the mesh resource class until meshes exist.
class StandInMesh : public ResourceBase {
    NS_DECLARE_CLASS(StandInMesh, ResourceBase)
};

// A placeable thing that shows a mesh.
class Prop : public Object {
    NS_DECLARE_CLASS(Prop, Object)
    String mMesh;
    int32 mSize = 1;
    void SerializeProperties(Archive& archive) override {
        Object::SerializeProperties(archive);
        PropertyDecl mesh = PropertyDecl::Member("mMesh", "Mesh");
        archive.SetPropertyName(&mesh);
        archive.SerializeString(mMesh);
        PropertyDecl size = PropertyDecl::Member("mSize", "Size");
        archive.SetPropertyName(&size);
        archive.SerializeInt32(mSize);
    }
};

}  // namespace meshdeps

NS_IMPLEMENT_CLASS(meshdeps::StandInMesh, ResourceBase, "/NE/Types/MeshDeps/")
NS_IMPLEMENT_CLASS(meshdeps::Prop, Object, "/NE/Types/MeshDeps/")

namespace meshdeps {

MemoryOnlyDependencyStore gStore;

struct TestHooks : PackageFileHooks {
    TestHooks() { mStore = &gStore; }
};

TestHooks gHooks;
TempFolder* gRoot = nullptr;

class MeshEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        gRoot = new TempFolder();
        gRoot->MakeFolder("NE");
        SetRootDirForTesting(gRoot->Str());
        CmdLine::SetStrippedInstallationForTesting(0);
        ObjectTypeRegistry& registry = ObjectTypeRegistry::Get();
        registry.SetHooks(&gHooks);
        TypeList list;
        list.AddType(Object::GetTypeDesc());
        list.AddType(ResourceBase::GetTypeDesc());
        list.AddType(StandInMesh::GetTypeDesc());
        list.AddType(Prop::GetTypeDesc());
        registry.RegisterTypes(list);
        list.Release();
        registry.Init();
    }
    void TearDown() override { delete gRoot; }
};

[[maybe_unused]] ::testing::Environment* const gEnvironment =
    AddFileEnvironment(new MeshEnvironment);

ObjectTypeRegistry& Reg() { return ObjectTypeRegistry::Get(); }
ResourceDependencyDb& Db() { return *GetRegistryDependencyDb(Reg()); }

ScopedPath Name(const char* path) { return ScopedPath(path, Symbol("/")); }

std::vector<std::string> Texts(const DependencyNameList& list) {
    std::vector<std::string> out;
    for (const ScopedPath& name : list) out.push_back(name.ToString().CStr());
    return out;
}

struct Edges {
    std::vector<std::string> plain, flag4, flag8;
};

Edges EdgesOf(const char* type) {
    DependencyNameList plain, flag4, flag8;
    Db().GetObjectEdges(Name(type), plain, flag4, flag8);
    return {Texts(plain), Texts(flag4), Texts(flag8)};
}

// A prop type with a mesh; its dependency records as a build would leave
// them: the mesh strongly and weakly, wood strongly, a hidden part excluded.
ObjectType* MakeProp(const char* path, const char* mesh) {
    ObjectType* type = Reg().FindOrCreateType(String(path), Prop::GetTypeDesc(), 0, 0, false);
    if (!type) return nullptr;
    Reg().BuildTypeFromText(type, String((std::string("Mesh=") + mesh + "\nSize=2\n").c_str()));
    DependencyNameList plain, flag4, flag8;
    plain.PushBack(Name(mesh));
    plain.PushBack(Name("/Props/Wood"));
    flag4.PushBack(Name(mesh));
    flag8.PushBack(Name("/Props/Hidden"));
    Db().UpdateObjectEdges(type->GetScopedName(), plain, flag4, flag8);
    return type;
}

TEST(MeshDependency, MergedMeshReplacesTheOldOneInBothSets) {
    ASSERT_NE(GetRegistryDependencyDb(Reg()), nullptr);
    for (const char* mesh : {"/Meshes/Rock", "/Meshes/Boulder"})
        ASSERT_NE(Reg().FindOrCreateType(String(mesh), StandInMesh::GetTypeDesc(), 0, 0, false), nullptr);
    ObjectType* crate = MakeProp("/Props/Crate", "/Meshes/Rock");
    ASSERT_NE(crate, nullptr);

    // Another entry changes: the records stay.
    EXPECT_FALSE(Reg().MergeTypeText(crate, String("Size=3")));
    EXPECT_EQ(EdgesOf("/Props/Crate").plain, (std::vector<std::string>{"/Meshes/Rock", "/Props/Wood"}));

    // The mesh changes: the strong and weak sets name the new one, the
    // excluded set is left alone.
    EXPECT_TRUE(Reg().MergeTypeText(crate, String("Mesh=/Meshes/Boulder")));
    const Edges after = EdgesOf("/Props/Crate");
    EXPECT_EQ(after.plain, (std::vector<std::string>{"/Meshes/Boulder", "/Props/Wood"}));
    EXPECT_EQ(after.flag4, (std::vector<std::string>{"/Meshes/Boulder"}));
    EXPECT_EQ(after.flag8, (std::vector<std::string>{"/Props/Hidden"}));

    // No mesh any more: it leaves both sets.
    EXPECT_TRUE(Reg().MergeTypeText(crate, String("Mesh=None")));
    const Edges none = EdgesOf("/Props/Crate");
    EXPECT_EQ(none.plain, (std::vector<std::string>{"/Props/Wood"}));
    EXPECT_TRUE(none.flag4.empty());
}

// Unloading a package takes its types' nodes out of the dependency database
// (the registry unloads, the database hooks remove the nodes).
TEST(MeshDependency, AnUnloadedPackagesTypesLeaveTheDatabase) {
    gRoot->Write("Unload/!index.npkg", "+version=5\n\n[Stool,/NE/Types/MeshDeps/Prop]\nSize=4\n\n");
    Package* package = Reg().FindPackage(Symbol("/Unload/"));
    ASSERT_NE(package, nullptr);
    ASSERT_EQ(package->GetTypeCount(), 1u);
    ObjectType* stool = Reg().FindType(String("/Unload/Stool"));
    ASSERT_NE(stool, nullptr);
    const ScopedPath name = stool->GetScopedName();
    DependencyNameList plain, flag4, flag8;
    plain.PushBack(Name("/Props/Wood"));
    Db().UpdateObjectEdges(name, plain, flag4, flag8);
    uint32 id = 0;
    ASSERT_TRUE(Db().FindNode(name, id));

    Reg().UnloadPackage(package);
    EXPECT_EQ(package->GetTypeCount(), 0u);
    EXPECT_FALSE(Db().FindNode(name, id));
}

// The geometry module decides what a "Mesh" value names.
class ShapeLink : public MeshLink {
public:
    bool GetMeshName(const String& value, ScopedPath& out) const override {
        out = ScopedPath(Symbol("/Meshes/Shapes/"), Symbol(value.CStr()));
        return !value.IsEmpty();
    }
};

TEST(MeshDependency, TheInstalledMeshLinkNamesTheMesh) {
    ObjectType* barrel = MakeProp("/Props/Barrel", "/Meshes/Shapes/Tube");
    ASSERT_NE(barrel, nullptr);
    ShapeLink link;
    SetMeshLink(&link);
    // The stored records name the mesh as the link does.
    DependencyNameList plain, flag4, flag8;
    plain.PushBack(ScopedPath(Symbol("/Meshes/Shapes/"), Symbol("Tube")));
    Db().UpdateObjectEdges(barrel->GetScopedName(), plain, flag4, flag8);
    Reg().MergeTypeText(barrel, String("Mesh=Tube"));  // the value the link reads
    EXPECT_TRUE(Reg().MergeTypeText(barrel, String("Mesh=Cone")));
    SetMeshLink(nullptr);
    EXPECT_EQ(EdgesOf("/Props/Barrel").plain, (std::vector<std::string>{"/Meshes/Shapes/Cone"}));
}

}  // namespace meshdeps
