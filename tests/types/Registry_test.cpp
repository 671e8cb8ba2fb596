#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "App/System/CmdLine.h"
#include "types/Archive.h"
#include "types/ByteArrayArchive.h"
#include "types/ObjectTypeRegistry.h"
#include "types/PropertyDecl.h"
#include "types/RegistryLock.h"
#include "types/TypeDecl.h"
#include "types/TypeList.h"
#include "support/FileEnvironment.h"

namespace regtest {

class Thing : public Object {
    NS_DECLARE_CLASS(Thing, Object)
    int32 mHealth = 100;
    int mResourceNotices = 0;
    void SerializeProperties(Archive& archive) override {
        Object::SerializeProperties(archive);
        PropertyDecl decl = PropertyDecl::Member("mHealth", "Hit points");
        archive.SetPropertyName(&decl);
        archive.SerializeInt32(mHealth);
    }
    void OnResourceChanged(ObjectType*) override { ++mResourceNotices; }
};

// Same members and defaults as Thing.
class Crate : public Thing {
    NS_DECLARE_CLASS(Crate, Thing)
};

// Other defaults.
class Barrel : public Thing {
    NS_DECLARE_CLASS(Barrel, Thing)
    Barrel() { mHealth = 50; }
};

class Prop : public Object {
    NS_DECLARE_CLASS(Prop, Object)
    virtual void Use() = 0;
};

}  // namespace regtest

NS_IMPLEMENT_CLASS(regtest::Thing, Object, "/NE/Types/Test/")
NS_IMPLEMENT_CLASS(regtest::Crate, regtest::Thing, "/NE/Types/Test/")
NS_IMPLEMENT_CLASS(regtest::Barrel, regtest::Thing, "/NE/Types/Test/")
NS_IMPLEMENT_CLASS(regtest::Prop, Object, "/NE/Types/Test/")

namespace regtest {

// Package files that "exist", package loads seen, and a property text parser
// that knows three texts: "Health=<n>", "fail" and "self" (the prototype
// makes an instance of the very type being built).
struct TestHooks : RegistryHooks {
    std::set<std::string> mFiles;
    std::vector<std::string> mLoaded;
    SmartPtr<Object> mInner;

    bool FileExists(const String& path) override { return mFiles.count(path.CStr()) != 0; }
    void LoadPackage(ObjectTypeRegistry&, Package& package) override { mLoaded.push_back(package.mScope.c_str()); }
    int32 ParseTypeText(ObjectTypeRegistry& registry, ObjectType* type, const String& text, Object* object) override {
        std::string t = text.CStr();
        Thing* thing = ObjectCast<Thing>(object);
        if (t == "fail") return kArchiveFailed;
        if (t == "self") {
            registry.CreateInstance(mInner, type);
            if (thing) thing->mHealth = 9;
            return kArchiveOk;
        }
        if (t.rfind("Health=", 0) == 0 && thing) thing->mHealth = std::stoi(t.substr(7));
        return kArchiveOk;
    }
};

TestHooks gHooks;

class RegistryEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        CmdLine::SetStrippedInstallationForTesting(0);
        ObjectTypeRegistry& registry = ObjectTypeRegistry::Get();
        registry.SetHooks(&gHooks);
        TypeList list;
        list.AddType(Object::GetTypeDesc());
        list.AddType(Thing::GetTypeDesc());
        list.AddType(Crate::GetTypeDesc());
        list.AddType(Barrel::GetTypeDesc());
        list.AddType(Prop::GetTypeDesc());
        EXPECT_EQ(registry.RegisterTypes(list), 5u);
        list.Release();
        registry.Init();
    }
};

[[maybe_unused]] ::testing::Environment* const gEnvironment =
    AddFileEnvironment(new RegistryEnvironment);

ObjectTypeRegistry& Reg() { return ObjectTypeRegistry::Get(); }

int32 HealthOf(const SmartPtr<Object>& object) {
    Thing* thing = ObjectCast<Thing>(object.Get());
    return thing ? thing->mHealth : -1;
}

TEST(Registry, RegisteredClassIsCreatedByPath) {
    SmartPtr<Object> crate = Reg().CreateInstance(String("/NE/Types/Test/Crate"));
    ASSERT_TRUE(crate.IsValid());
    EXPECT_EQ(crate->GetType(), Crate::GetTypeDesc());
    EXPECT_TRUE(crate->IsA(Thing::GetTypeDesc()));
    EXPECT_TRUE(crate->IsA(Object::GetTypeDesc()));
    EXPECT_FALSE(crate->IsA(Barrel::GetTypeDesc()));
    EXPECT_NE(ObjectCast<Thing>(crate.Get()), nullptr);
    EXPECT_EQ(ObjectCast<Barrel>(crate.Get()), nullptr);
    EXPECT_EQ(crate->mFlags[1], 1) << "property data applied";
    EXPECT_EQ(crate->GetSelfNode(), crate.GetNode());

    SmartPtr<Object> viaFrontEnd;
    EXPECT_TRUE(Registry::Create(viaFrontEnd, Barrel::GetTypeDesc()));
    EXPECT_EQ(HealthOf(viaFrontEnd), 50);

    EXPECT_FALSE(Reg().CreateInstance(String("/NE/Types/Test/Prop")).IsValid()) << "abstract";
    EXPECT_FALSE(Reg().CreateInstance(String("/NE/Types/Test/Nothing")).IsValid());
    EXPECT_TRUE(Prop::GetTypeDesc()->IsFailed()) << "abstract classes are never built";

    EXPECT_FALSE(Reg().RegisterType(Crate::GetTypeDesc())) << "registered once";
    EXPECT_EQ(Reg().GetTypeByIndex(int32(Reg().GetTypeCount())), nullptr);
    EXPECT_EQ(Reg().GetTypeByIndex(-1), nullptr);
    EXPECT_EQ(Reg().GetTypeByIndex(Crate::GetTypeDesc()->GetIndex()), Crate::GetTypeDesc());
}

int gBindingRecord = 0;
void* FindBinding(const char* className) { return std::string(className) == "Barrel" ? &gBindingRecord : nullptr; }

TEST(Registry, ScriptBindingsBecomeEditorInformation) {
    TypeList list;
    list.AddBinding(Barrel::GetTypeDesc(), &FindBinding);
    list.AddBinding(Thing::GetTypeDesc(), &FindBinding);
    Reg().ApplyScriptBindings(list);
    EXPECT_EQ(Barrel::GetTypeDesc()->GetEditorInfo(), &gBindingRecord);
    EXPECT_EQ(Thing::GetTypeDesc()->GetEditorInfo(), nullptr);
    ObjectType* named = Reg().FindOrCreateType(String("/Levels/Bound/Keg"), Barrel::GetTypeDesc(), 0, 0, false);
    ASSERT_NE(named, nullptr);
    EXPECT_EQ(named->GetEditorInfo(), &gBindingRecord) << "named types answer their class's";
    list.Release();
}

TEST(Registry, ClassDefaultsAreStoredOnlyWhereTheyDiffer) {
    auto& thing = static_cast<ClassType<Thing>&>(*Thing::GetTypeDesc());
    auto& crate = static_cast<ClassType<Crate>&>(*Crate::GetTypeDesc());
    auto& barrel = static_cast<ClassType<Barrel>&>(*Barrel::GetTypeDesc());
    EXPECT_FALSE(thing.mClassPropertyData.IsEmpty());
    EXPECT_TRUE(crate.mClassPropertyData.IsEmpty()) << "same bytes as the parent's";
    EXPECT_EQ(&crate.GetClassPropertyData(), &thing.GetClassPropertyData());
    EXPECT_FALSE(barrel.mClassPropertyData.IsEmpty());

    // Given property data wins over the type's.
    SmartPtr<Object> donor;
    Reg().CreateInstance(donor, Crate::GetTypeDesc());
    static_cast<Thing*>(donor.Get())->mHealth = 7;
    PropertyDataArray data;
    ByteArrayWriter writer;
    writer.mIndexedTypes = 1;
    writer.Begin(data);
    SerializeObject(donor.Get(), writer, true);
    writer.End();
    SmartPtr<Object> made;
    Reg().CreateInstance(made, Crate::GetTypeDesc(), &gHeapBase, &data);
    EXPECT_EQ(HealthOf(made), 7);
}

TEST(Registry, PathsAndScopes) {
    const Symbol testScope("/NE/Types/Test/");
    struct Case {
        const char* path;
        bool found;
    };
    const Case cases[] = {
        {"/NE/Types/Test/Crate", true},
        {"Crate", false},  // nothing being built: looked up in "/"
        {"/NE/Types/Test/", false},
        {"/NE/Types//Test/Crate", false},
        {"C:/NE/Types/Test/Crate", false},
        {"/NE/Types/Other/../Test/Crate", false},
        {"/NE/Types/Test/./Crate", false},
        {"\\NE\\Types\\Test\\Crate", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(Reg().FindType(String(c.path)) != nullptr, c.found) << c.path;

    // With a type of that scope on the registry lock, bare names look there.
    RegistryLock::Get().Enter(Thing::GetTypeDesc(), testScope);
    EXPECT_EQ(Reg().GetCurrentScope(), testScope);
    EXPECT_EQ(Reg().FindType(String("Crate")), Crate::GetTypeDesc());
    ObjectType *type = nullptr, *cls = nullptr;
    EXPECT_TRUE(Reg().GetCurrentType(type, cls));
    EXPECT_EQ(type, Thing::GetTypeDesc());
    RegistryLock::Get().Leave();
    EXPECT_EQ(Reg().GetCurrentScope(), GetRootScope());

    // Relative paths inside the scope /A/.
    ObjectType* holder = Reg().CreateRuntimeType(ScopedPath(Symbol("/A/"), Symbol("Holder")), Thing::GetTypeDesc());
    ASSERT_NE(holder, nullptr);
    EXPECT_TRUE(holder->mOptions & ObjectType::kOptionRuntime);
    EXPECT_TRUE(holder->mTypeFlags & ObjectType::kFlagEditor);
    RegistryLock::Get().Enter(holder, Symbol("/A/"));
    Symbol scope, name;
    EXPECT_TRUE(Reg().SplitTypePath(String("Sub/Thing"), scope, name));
    EXPECT_EQ(scope, Symbol("/A/Sub/"));
    EXPECT_EQ(name, Symbol("Thing"));
    EXPECT_FALSE(Reg().SplitTypePath(String("../Thing"), scope, name)) << "may not climb out of its scope";
    RegistryLock::Get().Leave();

    Package* test = Reg().FindPackage(testScope);
    ASSERT_NE(test, nullptr);
    EXPECT_EQ(test->mName, Symbol("Test"));
    EXPECT_EQ(test->mParentScope, Symbol("/NE/Types/"));
    EXPECT_EQ(test->mFullName, ScopedPath(testScope, Symbol("!index.npkg")));
    EXPECT_EQ(test->FindType(Symbol("Barrel")), Barrel::GetTypeDesc());
}

TEST(Registry, PackagesAreMadeOnlyForFilesConfigsOrStrippedRuns) {
    gHooks.mFiles = {"/Pkg/Here/!index.npkg", "/Pkg/Single.npkg"};
    gHooks.mLoaded.clear();

    Package* here = Reg().FindPackage(Symbol("/Pkg/Here/"));
    ASSERT_NE(here, nullptr);
    EXPECT_EQ(here->mFullName, ScopedPath(Symbol("/Pkg/Here/"), Symbol("!index.npkg")));
    EXPECT_EQ(Reg().FindPackage(Symbol("/Pkg/Here/")), here);

    Package* single = Reg().FindPackage(Symbol("/Pkg/Single/"));
    ASSERT_NE(single, nullptr);
    EXPECT_EQ(single->mFullName, ScopedPath(Symbol("/Pkg/"), Symbol("Single.npkg")));

    EXPECT_EQ(Reg().FindPackage(Symbol("/Pkg/Missing/")), nullptr);

    Package* config = Reg().FindPackage(Symbol("/Configs/NE.cfg/"));
    ASSERT_NE(config, nullptr);
    EXPECT_TRUE(config->IsConfig());
    EXPECT_TRUE(config->mFlags & Package::kVersioned);
    EXPECT_EQ(config->mFullName, ScopedPath(Symbol("/Configs/"), Symbol("NE.cfg")));

    CmdLine::SetStrippedInstallationForTesting(1);
    Package* stripped = Reg().FindPackage(Symbol("/Pkg/Stripped/"));
    CmdLine::SetStrippedInstallationForTesting(0);
    EXPECT_NE(stripped, nullptr);

    const char* refused[] = {"/Pkg/../Outside/", "/Pkg/./Here/", "Pkg/Here/", "/Pkg/Here", "/Pkg\\Here/", "/C:/"};
    for (const char* scope : refused) {
        EXPECT_EQ(Reg().FindPackage(Symbol(scope)), nullptr) << scope;
        EXPECT_EQ(Reg().CreatePackage(String(), Symbol(scope)), nullptr) << scope;
    }

    std::vector<std::string> expected = {"/Pkg/Here/", "/Pkg/Single/", "/Configs/NE.cfg/", "/Pkg/Stripped/"};
    EXPECT_EQ(gHooks.mLoaded, expected) << "each package's file is loaded once";
    gHooks.mFiles.clear();
}

TEST(Registry, BadBasesEndFailedWithoutHanging) {
    Package* package = Reg().CreatePackage(String(), Symbol("/Levels/Bad/"));
    ASSERT_NE(package, nullptr);
    ObjectType* self = Reg().CreateNamedType(package, Symbol("Foo"), Symbol(), Symbol("Foo"));
    ObjectType* a = Reg().CreateNamedType(package, Symbol("A"), Symbol(), Symbol("B"));
    ObjectType* b = Reg().CreateNamedType(package, Symbol("B"), Symbol("/Levels/Bad/"), Symbol("A"));
    ObjectType* missing = Reg().CreateNamedType(package, Symbol("Lost"), Symbol(), Symbol("Nowhere"));
    ObjectType* child = Reg().CreateNamedType(package, Symbol("Child"), Symbol(), Symbol("A"));
    ObjectType* ofAbstract = Reg().CreateNamedType(package, Symbol("UsesProp"), Symbol(), Symbol("Prop"));
    ASSERT_TRUE(self && a && b && missing && child && ofAbstract);
    EXPECT_EQ(Reg().CreateNamedType(package, Symbol("Foo"), Symbol(), Symbol("Crate")), nullptr) << "name taken";

    const char* paths[] = {"/Levels/Bad/Foo", "/Levels/Bad/A", "/Levels/Bad/B", "/Levels/Bad/Lost", "/Levels/Bad/Child",
                           "/Levels/Bad/UsesProp"};
    for (const char* path : paths) {
        ObjectType* type = Reg().FindType(String(path));
        ASSERT_NE(type, nullptr) << path;
        EXPECT_TRUE(type->IsResolved() && type->IsFailed()) << path;
        EXPECT_FALSE(type->IsA(Crate::GetTypeDesc())) << path;  // ends: no parent loop
        EXPECT_FALSE(Reg().CreateInstance(String(path)).IsValid()) << path;
    }
    EXPECT_TRUE(RegistryLock::Get().IsEmpty());
    EXPECT_FALSE(a->IsA(b) && b->IsA(a)) << "the two never point at each other";
}

TEST(Registry, NamedInstancesTakeTheirTextOnTopOfTheirBase) {
    Package* package = Reg().CreatePackage(String(), Symbol("/Levels/Good/"));
    ObjectType* heavy = Reg().CreateNamedType(package, Symbol("Heavy"), Symbol("/NE/Types/Test/"), Symbol("Crate"));
    ObjectType* heavier = Reg().CreateNamedType(package, Symbol("Heavier"), Symbol(), Symbol("Heavy"));
    ObjectType* broken = Reg().CreateNamedType(package, Symbol("Broken"), Symbol(), Symbol("Crate"));
    ObjectType* brokenChild = Reg().CreateNamedType(package, Symbol("BrokenChild"), Symbol(), Symbol("Broken"));
    heavy->SetPropertyText(String("Health=7"));
    broken->SetPropertyText(String("fail"));

    SmartPtr<Object> made = Reg().CreateInstance(String("/Levels/Good/Heavier"));
    ASSERT_TRUE(made.IsValid());
    EXPECT_EQ(made->GetType(), heavier);
    EXPECT_EQ(HealthOf(made), 7) << "the base's text, through the compiled data";
    EXPECT_TRUE(made->IsA(Crate::GetTypeDesc()));
    EXPECT_EQ(heavier->GetParent(), heavy);
    EXPECT_TRUE(heavy->mTypeFlags & ObjectType::kFlagEditor) << "a direct named instance of a class";
    EXPECT_TRUE(heavier->mTypeFlags & ObjectType::kFlagEditor) << "flags pass down the chain";
    EXPECT_TRUE(heavy->mTypeFlags & ObjectType::kFlagHasDerived);
    EXPECT_FALSE(heavier->mTypeFlags & ObjectType::kFlagHasDerived) << "never inherited";

    EXPECT_FALSE(Reg().CreateInstance(String("/Levels/Good/Broken")).IsValid()) << "its text fails";
    EXPECT_TRUE(broken->IsFailed());
    EXPECT_FALSE(Reg().CreateInstance(String("/Levels/Good/BrokenChild")).IsValid());
    EXPECT_TRUE(brokenChild->IsFailed());
}

TEST(Registry, InstancesMadeWhileTheirTypeBuildsGetItsDataAfterwards) {
    Package* package = Reg().CreatePackage(String(), Symbol("/Levels/Self/"));
    ObjectType* selfMaking = Reg().CreateNamedType(package, Symbol("Echo"), Symbol(), Symbol("Crate"));
    selfMaking->SetPropertyText(String("self"));
    SmartPtr<Object> outer = Reg().CreateInstance(String("/Levels/Self/Echo"));
    ASSERT_TRUE(outer.IsValid());
    ASSERT_TRUE(gHooks.mInner.IsValid());
    EXPECT_EQ(HealthOf(outer), 9);
    EXPECT_EQ(HealthOf(gHooks.mInner), 9) << "the queued instance received the data after the build";
    EXPECT_EQ(gHooks.mInner->mFlags[1], 1);
    EXPECT_EQ(Reg().mDeferred.Size(), 0u);
    gHooks.mInner.Reset();
}

TEST(Registry, FindOrCreateTypeUsesTheNearestOverride) {
    Package* levels = Reg().CreatePackage(String(), Symbol("/Levels/"));
    ObjectType* overrideCrate = Reg().CreateNamedType(levels, Symbol("Crate"), Symbol("/NE/Types/Test/"), Symbol("Crate"));
    ObjectType* small = Reg().FindOrCreateType(String("/Levels/Made/Small"), Crate::GetTypeDesc(), 0, 0, false);
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(small->GetParent(), overrideCrate);
    EXPECT_TRUE(small->mTypeFlags & ObjectType::kFlagEditor) << "override of a class counts as the class";
    EXPECT_EQ(small->mBaseScope, Symbol("/Levels/"));
    EXPECT_EQ(Reg().FindOrCreateType(String("/Levels/Made/Small"), Crate::GetTypeDesc(), 0, 0, false), small);
    EXPECT_EQ(Reg().FindOrCreateType(String("/Levels/../Small"), Crate::GetTypeDesc(), 0, 0, false), nullptr);

    ObjectType* quiet =
        Reg().FindOrCreateType(String("/Levels/Made/Quiet"), Barrel::GetTypeDesc(), 0, ObjectType::kFlagEditor, false);
    ASSERT_NE(quiet, nullptr);
    EXPECT_FALSE(quiet->mTypeFlags & ObjectType::kFlagEditor);
    SmartPtr<Object> made = Reg().CreateInstance(String("/Levels/Made/Quiet"));
    EXPECT_EQ(HealthOf(made), 50);
    EXPECT_EQ(made->GetType(), quiet);
}

TEST(Registry, InstanceNumbers) {
    const Symbol dock("/Levels/Dock/");
    const Symbol crateName("Crate");
    SmartPtr<Object> first = Reg().CreateInstance(String("/NE/Types/Test/Crate"));
    SmartPtr<Object> second = Reg().CreateInstance(String("/NE/Types/Test/Crate"));
    SmartPtr<Object> barrel = Reg().CreateInstance(String("/NE/Types/Test/Barrel"));
    first->SetScope(dock);
    first->SetInstanceId(0);
    second->SetScope(dock);
    second->SetInstanceId(3);
    barrel->SetScope(dock);
    barrel->SetInstanceId(8);  // another class: not counted

    EXPECT_EQ(Reg().AllocateInstanceId(dock, crateName, false, true), 4);
    EXPECT_EQ(Reg().GetInstanceCounter(dock, crateName), 5);
    EXPECT_EQ(Reg().AllocateInstanceId(dock, crateName, false, true), 5) << "the counter, above the live numbers";
    EXPECT_EQ(Reg().AllocateInstanceId(dock, crateName, false, false), 4) << "without the counter";

    Reg().ClearInstanceCounters();
    EXPECT_EQ(Reg().AllocateInstanceId(dock, crateName, true, false), 4);
    EXPECT_TRUE(Reg().IsInstanceIdReserved(dock, crateName, 4));
    EXPECT_EQ(Reg().AllocateInstanceId(dock, crateName, false, true), 5) << "a reserved number is skipped";

    SmartPtr<Object> third = Reg().CreateInstance(String("/NE/Types/Test/Crate"));
    third->SetScope(dock);
    Reg().AssignInstanceId(third.Get(), false);
    EXPECT_EQ(third->GetInstanceId(), 4 + 1);
    Reg().ReleaseInstanceId(third.Get());
    third->SetInstanceId(4);
    Reg().ReleaseInstanceId(third.Get());
    EXPECT_FALSE(Reg().IsInstanceIdReserved(dock, crateName, 4));

    // Prefab scopes never read or write the counter; live numbers still count.
    const char* prefabs[] = {"/Layer12/Prefab3/", "/Prefab1/"};
    for (const char* text : prefabs) {
        const Symbol prefab(text);
        EXPECT_EQ(Reg().AllocateInstanceId(prefab, crateName, false, true), 0) << text;
        EXPECT_EQ(Reg().AllocateInstanceId(prefab, crateName, false, true), 0) << text;
        EXPECT_EQ(Reg().GetInstanceCounter(prefab, crateName), 0) << text;
    }
    first->SetScope(Symbol("/Layer12/Prefab3/"));
    EXPECT_EQ(Reg().AllocateInstanceId(Symbol("/Layer12/Prefab3/"), crateName, false, true), 1);
}

// Unnumbered objects get numbers one after another; a number freed by its
// holder dying, being renumbered or moving scope is found again without the
// counter, and numbers read from text or given directly count at once.
TEST(Registry, InstanceNumbersFollowTheLiveHolders) {
    const Symbol yard("/Levels/Yard/");
    const Symbol crateName("Crate");
    std::vector<SmartPtr<Object>> crates;
    std::set<int32> numbers;
    for (int i = 0; i < 300; ++i) {
        crates.push_back(Reg().CreateInstance(String("/NE/Types/Test/Crate")));
        crates.back()->SetScope(yard);
        Reg().AssignInstanceId(crates.back().Get(), false);
        numbers.insert(crates.back()->GetInstanceId());
    }
    EXPECT_EQ(numbers.size(), 300u) << "every unnumbered object gets its own number";
    EXPECT_EQ(*numbers.rbegin(), 299);

    struct Step {
        const char* what;
        void (*change)(std::vector<SmartPtr<Object>>&);
        int32 expected;
    } steps[] = {
        {"the holder of the highest number dies", [](std::vector<SmartPtr<Object>>& c) { c[299].Reset(); }, 299},
        {"the holder is renumbered lower", [](std::vector<SmartPtr<Object>>& c) { c[298]->SetInstanceId(-1); }, 298},
        {"the holder moves scope", [](std::vector<SmartPtr<Object>>& c) { c[297]->SetScope(Symbol("/Levels/Other/")); },
         297},
        {"a higher number is given directly", [](std::vector<SmartPtr<Object>>& c) { c[0]->SetInstanceId(900); }, 901},
    };
    for (const Step& step : steps) {
        step.change(crates);
        EXPECT_EQ(Reg().AllocateInstanceId(yard, crateName, false, false), step.expected) << step.what;
    }
    SmartPtr<Object> read = Reg().CreateInstance(String("/NE/Types/Test/Crate"));
    read->SetScope(yard);
    Reg().ParsePropertyText(read->GetType(), String("Instance=1500\n"), read.Get(), 0);
    EXPECT_EQ(Reg().AllocateInstanceId(yard, crateName, false, false), 1501) << "a number read from text";
}

TEST(Registry, CompactingTheInstanceList) {
    ObjectType* barrelType = Barrel::GetTypeDesc();
    Reg().CompactInstances(false);
    const int32 before = barrelType->mInstanceCount;
    const uint32 entries = Reg().GetInstanceCount();
    SmartPtr<Object> a = Reg().CreateInstance(String("/NE/Types/Test/Barrel"));
    SmartPtr<Object> b = Reg().CreateInstance(String("/NE/Types/Test/Barrel"));
    SmartPtr<Object> c = Reg().CreateInstance(String("/NE/Types/Test/Barrel"));
    EXPECT_EQ(barrelType->mInstanceCount, before + 3);

    Reg().NotifyInstances(barrelType);
    EXPECT_EQ(static_cast<Thing*>(b.Get())->mResourceNotices, 1);

    a.Reset();  // a dead entry in the middle
    c.Reset();  // and one at the end
    Reg().CompactInstances(false);
    EXPECT_EQ(barrelType->mInstanceCount, before + 1);
    EXPECT_EQ(Reg().GetInstanceCount(), entries + 1);
    bool found = false;
    for (uint32 i = 0; i < Reg().GetInstanceCount(); ++i) found |= Reg().GetInstance(i).Get() == b.Get();
    EXPECT_TRUE(found);

    // A flyweight type without instances gives up its data.
    ObjectType* light = Reg().FindOrCreateType(String("/Levels/Fly/Light"), Crate::GetTypeDesc(),
                                               ObjectType::kFlagFlyweight, 0, false);
    ASSERT_NE(light, nullptr);
    light->SetPropertyText(String("Health=3"));
    light->mState &= uint8(~ObjectType::kStateBuilt);
    EXPECT_EQ(HealthOf(Reg().CreateInstance(String("/Levels/Fly/Light"))), 3);
    EXPECT_FALSE(light->mPropertyData.IsEmpty());
    Reg().CompactInstances(true);
    EXPECT_TRUE(light->mPropertyData.IsEmpty());
    EXPECT_FALSE(light->IsBuilt());
    EXPECT_EQ(HealthOf(Reg().CreateInstance(String("/Levels/Fly/Light"))), 3) << "built again on use";
}

}  // namespace regtest
