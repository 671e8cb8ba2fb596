// Description texts: an object's properties and the text of its port
// connections, named types and packages, applying edited text back, and the
// ordering of selection sets.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/PackageRegistryRoot.h"
#include "types/Archive.h"
#include "types/Object.h"
#include "types/ObjectDescriber.h"
#include "types/ObjectType.h"
#include "types/ObjectTypeRegistry.h"
#include "types/Package.h"
#include "types/PortConnectionMgr.h"
#include "types/Ports.h"
#include "types/Serializers.h"
#include "types/TypeDecl.h"

namespace describertest {

class Lamp : public Object {
    NS_DECLARE_CLASS(Lamp, Object)
public:
    void TurnOn() {}
    void TurnOff() {}
    void RegisterPorts() override;
    void SerializeProperties(Archive& archive) override {
        Object::SerializeProperties(archive);
        NS_PROPERTY(archive, mBrightness, "How bright");
    }
    int32 mBrightness = 1;
};

// Finds the objects of the test world by name, as a region manager does.
class NameTable : public Object {
    NS_DECLARE_CLASS(NameTable, Object)
public:
    void Resolve(NameResolveRequest& request) {
        const auto it = mObjects.find(ScopedName(request.mScope, request.mName, request.mIndex).ToString().CStr());
        if (it != mObjects.end()) *request.mHandle = it->second;
    }
    std::map<std::string, WeakPtr<Object>> mObjects;
};

}  // namespace describertest

NS_IMPLEMENT_CLASS(describertest::Lamp, Object, "/NE/Types/DescriberTest/")
NS_IMPLEMENT_CLASS(describertest::NameTable, Object, "/NE/Types/DescriberTest/")

namespace describertest {

PortDecl sInTurnOn("TurnOn", String("Switches the lamp on"), &Lamp::TurnOn);
PortDecl sInTurnOff("TurnOff", String("Switches the lamp off"), &Lamp::TurnOff);
PortDecl sOutTurnedOn("OnTurnedOn", String("Raised once the lamp is on"));

void Lamp::RegisterPorts() {
    Object::RegisterPorts();
    PortDecl* in[] = {&sInTurnOn, &sInTurnOff};
    PortDecl* out[] = {&sOutTurnedOn};
    RegisterClassPorts(this, GetTypeDesc(), in, 2, out, 1);
}

}  // namespace describertest

namespace {

using describertest::Lamp;
using describertest::NameTable;
using describertest::sInTurnOff;
using describertest::sInTurnOn;
using describertest::sOutTurnedOn;

std::string Str(const String& s) { return std::string(s.CStr(), s.Length()); }

class Describer : public ::testing::Test {
protected:
    void SetUp() override {
        mRoot.Start();
        CreatePortConnectionMgr(mTable);
        mNames = NewObject<NameTable>(NameTable::GetTypeDesc());
        mA = MakeLamp("/Levels/Dock/", 1);
        mB = MakeLamp("/Levels/Dock/", 2);
        mC = MakeLamp("/Levels/Yard/", 3);
    }

    SmartPtr<Lamp> MakeLamp(const char* scope, int32 instance) {
        SmartPtr<Lamp> lamp = NewObject<Lamp>(Lamp::GetTypeDesc());
        lamp->SetScope(Symbol(scope));
        lamp->SetInstanceId(instance);
        mNames->mObjects[Str(lamp->GetFullName())] = WeakPtr<Object>(lamp);
        return lamp;
    }
    ObjectDescriber MakeDescriber() const {
        WeakPtr<PortConnectionMgr> table;
        mTable->GetSelf(table);
        return ObjectDescriber(table, NameResolver(WeakPtr<Object>(mNames), &NameTable::Resolve));
    }
    static ObjectRef Ref(const SmartPtr<Lamp>& lamp) { return ObjectRef(WeakPtr<Object>(lamp)); }
    void Connect(const SmartPtr<Lamp>& source, PortDecl* out, const SmartPtr<Lamp>& target, PortDecl* in) {
        mTable->Connect(WeakPtr<Object>(source), out, WeakPtr<Object>(target), in);
    }
    // "A.OnTurnedOn->B.TurnOn" per connection, sorted.
    std::vector<std::string> Connections() const {
        Array<SmartPtr<PortConnection>> all;
        mTable->GetAllConnections(all);
        std::vector<std::string> out;
        for (const SmartPtr<PortConnection>& c : all) {
            const Object* source = c->mSource.Get();
            const Object* target = c->mTarget.Get();
            if (!source || !target) continue;
            out.push_back(Str(source->GetFullName()) + "." + c->mOutPort->mName.c_str() + "->" +
                          Str(target->GetFullName()) + "." + c->mInPort->mName.c_str());
        }
        std::sort(out.begin(), out.end());
        return out;
    }
    struct Applied {
        bool changed = false;
        bool connections = false;
        bool unread = false;
    };
    Applied Apply(const ObjectRef& entry, const char* text) {
        Applied result;
        MakeDescriber().ApplyDescription(entry, String(text), result.changed, result.connections, result.unread);
        return result;
    }

    PackageRegistryRoot mRoot{Object::GetTypeDesc(), Lamp::GetTypeDesc(), NameTable::GetTypeDesc()};
    SmartPtr<PortConnectionMgr> mTable;
    SmartPtr<NameTable> mNames;
    SmartPtr<Lamp> mA, mB, mC;
};

using Lines = std::vector<std::string>;

TEST_F(Describer, ApplyingPortsTextReplacesOnlyThePortsItNames) {
    struct Case {
        const char* what;
        const char* text;  // applied to Lamp1
        Lines after;
        bool connections;
        bool unread;
    };
    const std::string a = "/Levels/Dock/Lamp1", b = "/Levels/Dock/Lamp2", c = "/Levels/Yard/Lamp3";
    const Case cases[] = {
        {"an empty list disconnects the port", "OnTurnedOn={}\n", {c + ".OnTurnedOn->" + a + ".TurnOn"}, true, false},
        {"an absent port keeps its connections", "Brightness=7\n",
         {a + ".OnTurnedOn->" + b + ".TurnOn", c + ".OnTurnedOn->" + a + ".TurnOn"}, false, true},
        {"links to missing objects or ports are dropped",
         "OnTurnedOn={\n{Lamp9,TurnOn},\n{Lamp2,NoSuchPort},\n{/Levels/Yard/Lamp3,TurnOff}\n}\n",
         {a + ".OnTurnedOn->" + c + ".TurnOff", c + ".OnTurnedOn->" + a + ".TurnOn"}, true, false},
        {"a value that is no list leaves the port alone", "OnTurnedOn=5\n",
         {a + ".OnTurnedOn->" + b + ".TurnOn", c + ".OnTurnedOn->" + a + ".TurnOn"}, false, false},
        {"in-ports name their sources", "TurnOn={\n{Lamp2,OnTurnedOn}\n}\n",
         {a + ".OnTurnedOn->" + b + ".TurnOn", b + ".OnTurnedOn->" + a + ".TurnOn"}, true, false},
    };
    for (const Case& k : cases) {
        mTable->DisconnectAll(WeakPtr<Object>(mA));
        Connect(mA, &sOutTurnedOn, mB, &sInTurnOn);
        Connect(mC, &sOutTurnedOn, mA, &sInTurnOn);
        const Applied applied = Apply(Ref(mA), k.text);
        EXPECT_EQ(Connections(), k.after) << k.what;
        EXPECT_EQ(applied.connections, k.connections) << k.what;
        EXPECT_EQ(applied.unread, k.unread) << k.what;
    }
    EXPECT_EQ(mA->mBrightness, 7) << "the object's own properties are applied too";
}

TEST_F(Describer, APlainDescriptionReadBackLeavesObjectAndConnectionsAsTheyWere) {
    Connect(mA, &sOutTurnedOn, mB, &sInTurnOn);
    Connect(mA, &sOutTurnedOn, mC, &sInTurnOff);
    Connect(mC, &sOutTurnedOn, mA, &sInTurnOn);
    mA->mBrightness = 4;
    const Lines before = Connections();
    String text;
    MakeDescriber().WritePlainDescription(Ref(mA), text);
    EXPECT_EQ(Str(text),
              "Instance=1\nBrightness=4\n"
              "OnTurnedOn={\n    {/Levels/Yard/Lamp3,TurnOff},\n    {Lamp2,TurnOn}\n}\n"
              "TurnOn={\n    {/Levels/Yard/Lamp3,OnTurnedOn}\n}\n"
              "TurnOff={}\n");
    mA->mBrightness = 0;
    const Applied applied = Apply(Ref(mA), Str(text).c_str());
    EXPECT_EQ(mA->mBrightness, 4);
    EXPECT_EQ(Connections(), before);
    EXPECT_TRUE(applied.unread) << "a whole description holds more than ports";

    // The annotated form puts the ports under their groups at level 4,
    // after the object's own properties.
    String annotated;
    MakeDescriber().WriteDescription(Ref(mA), annotated);
    const std::string shown = Str(annotated);
    const size_t brightness = shown.find("Brightness{\"How bright\"}");
    const size_t portsOut = shown.find("#level=4\n#group=Ports Out:1\nOnTurnedOn{\"Raised once the lamp is on\"}");
    const size_t portsIn = shown.find("#group=Ports In:1\nTurnOn{");
    ASSERT_NE(brightness, std::string::npos) << shown;
    ASSERT_NE(portsOut, std::string::npos) << shown;
    ASSERT_NE(portsIn, std::string::npos) << shown;
    EXPECT_LT(brightness, portsOut);
    EXPECT_LT(portsOut, portsIn);
}

TEST_F(Describer, NamedTypeDescriptionsShowTheirParentOnlyWhenAnnotated) {
    ObjectTypeRegistry& registry = ObjectTypeRegistry::Get();
    ObjectType* type = registry.FindOrCreateType(String("/Test/Lamps/Bright"), Lamp::GetTypeDesc(), 0, 0, false);
    ASSERT_NE(type, nullptr);
    ASSERT_TRUE(registry.BuildTypeFromText(type, String("Brightness=9\n")));
    const ObjectRef entry(type);
    String annotated, plain;
    MakeDescriber().WriteDescription(entry, annotated);
    MakeDescriber().WritePlainDescription(entry, plain);
    EXPECT_EQ(Str(annotated).rfind("#group=Derives From:1\n", 0), 0u) << Str(annotated);
    EXPECT_NE(Str(annotated).find("ParentType"), std::string::npos) << Str(annotated);
    EXPECT_NE(Str(annotated).find("/NE/Types/DescriberTest/Lamp"), std::string::npos) << Str(annotated);
    EXPECT_EQ(Str(plain).find("Derives From"), std::string::npos) << Str(plain);
    EXPECT_EQ(Str(plain).find("ParentType"), std::string::npos) << Str(plain);
    EXPECT_NE(Str(plain).find("Brightness=9"), std::string::npos) << Str(plain);

    // Applying a type's text changes the type and marks its package.
    const Applied applied = Apply(entry, "Brightness=5\n");
    SmartPtr<Object> instance;
    registry.CreateInstance(instance, type);
    ASSERT_NE(ObjectCast<Lamp>(instance.Get()), nullptr);
    EXPECT_EQ(ObjectCast<Lamp>(instance.Get())->mBrightness, 5);
    EXPECT_TRUE(type->GetPackage()->IsDirty());
    EXPECT_FALSE(applied.connections);
}

TEST_F(Describer, PackageDescriptionsEditThePackagesOwnProperties) {
    Package* package = ObjectTypeRegistry::Get().GetPackageByScope(Symbol("/NE/Types/DescriberTest/"));
    ASSERT_NE(package, nullptr);
    package->SetDirty(false);
    PackageRefExtra extra(package);
    ObjectRef entry;
    entry.mExtra = &extra;
    String text;
    MakeDescriber().WritePlainDescription(entry, text);
    EXPECT_NE(Str(text).find("ShowInEditor"), std::string::npos) << Str(text);
    Apply(entry, "ShowInEditor=0\n");
    EXPECT_EQ(package->mFlags & Package::kShowInEditor, 0u);
    EXPECT_TRUE(package->IsDirty());
}

// Records the types the describer asks to reload.
class DescriberReloadSpy final : public DescribedTypeReloader {
public:
    void OnDescribedTypeChanged(ObjectType* type) override { mTypes.push_back(type); }
    std::vector<ObjectType*> mTypes;
};

TEST_F(Describer, OnlyATypesAppliedTextAsksTheInstalledReloader) {
    DescriberReloadSpy spy;
    SeamScope<DescribedTypeReloaderSeam> installed(&spy);
    ObjectType* type = ObjectTypeRegistry::Get().FindOrCreateType(String("/Test/Lamps/Reloaded"), Lamp::GetTypeDesc(),
                                                                  0, 0, false);
    ASSERT_NE(type, nullptr);
    Apply(Ref(mA), "Brightness=4\n");
    EXPECT_TRUE(spy.mTypes.empty());
    Apply(ObjectRef(type), "Brightness=6\n");
    ASSERT_EQ(spy.mTypes.size(), 1u);
    EXPECT_EQ(spy.mTypes[0], type);
}

TEST_F(Describer, EachEntryOfASelectionReportsItsOwnConnectionChange) {
    Connect(mA, &sOutTurnedOn, mB, &sInTurnOn);
    ObjectType* type = ObjectTypeRegistry::Get().FindOrCreateType(String("/Test/Lamps/Dim"), Lamp::GetTypeDesc(), 0, 0,
                                                                    false);
    ASSERT_NE(type, nullptr);
    SelectionSet selection;
    selection.insert(SelectionEntry(ObjectRef(type), String()));
    selection.insert(SelectionEntry(Ref(mA), String()));
    selection.insert(SelectionEntry(Ref(mC), String()));
    ASSERT_EQ(selection.size(), 3u);

    // Lamp1 loses its connection (flag 4); Lamp3 had none and the type
    // entry has no ports: neither is flagged, whatever came before them.
    SelectionSet out;
    bool changed = false, connections = false;
    MakeDescriber().ApplyToEach(selection, out, String("OnTurnedOn={}\n"), changed, connections);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_TRUE(connections);
    for (const SelectionEntry& entry : out) {
        const bool isA = entry.mObject.Get() == mA.Get();
        EXPECT_EQ(entry.HasFlag4(), isA) << (entry.mType ? "type entry" : Str(entry.mObject.Get()->GetFullName()));
    }

    // A whole description is more than ports: no entry is flagged.
    Connect(mA, &sOutTurnedOn, mB, &sInTurnOn);
    out.clear();
    connections = false;
    MakeDescriber().ApplyToEach(selection, out, String("Brightness=3\nOnTurnedOn={}\n"), changed, connections);
    EXPECT_TRUE(connections);
    for (const SelectionEntry& entry : out) EXPECT_FALSE(entry.HasFlag4());

    String first;
    MakeDescriber().WriteFirstDescription(selection, first);
    String direct;
    MakeDescriber().WriteDescription(*selection.begin(), direct);
    EXPECT_EQ(Str(first), Str(direct));
}

// An extra record that is not a package: its references have no by-name
// identity.
class Note : public ObjectRefExtra {
public:
    explicit Note(const char* name) : mName(name) {}
    Symbol GetName() const override { return mName; }
    Symbol mName;
};

TEST_F(Describer, SelectionSetsOrderEveryKindOfEntry) {
    Note first("first"), second("second");
    std::vector<ObjectRef> refs;
    refs.push_back(Ref(mA));
    refs.push_back(Ref(mB));
    refs.push_back(Ref(mC));
    refs.push_back(ObjectRef(Lamp::GetTypeDesc()));
    for (Note* note : {&first, &second}) {
        ObjectRef ref;
        ref.mExtra = note;
        refs.push_back(ref);
    }
    std::vector<SelectionEntry> entries;
    for (const ObjectRef& ref : refs) entries.emplace_back(ref, String());
    // A strict ordering: irreflexive and never both ways.
    for (const SelectionEntry& x : entries) {
        EXPECT_FALSE(x.Less(x));
        for (const SelectionEntry& y : entries)
            if (&x != &y) EXPECT_NE(x.Less(y), y.Less(x));
    }
    ObjectRefSet refSet(refs.begin(), refs.end());
    SelectionSet selection;
    AddSelectionEntries(refSet, String("text"), selection);
    EXPECT_EQ(selection.size(), refs.size()) << "entries without an identity are kept apart";
    SelectionSet copy;
    CopyRefSet(selection, copy);
    EXPECT_EQ(copy.size(), selection.size());
    for (const SelectionEntry& entry : copy) EXPECT_EQ(Str(entry.mText), "text");
}

}  // namespace
