// Groups (label, references kept across loads) and the shared edit history.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/PackageRegistryRoot.h"
#include "types/Group.h"
#include "types/ObjectType.h"
#include "types/ObjectTypeRegistry.h"
#include "types/PropertyTextReader.h"

namespace grouptest {

// The editor's history implementation, as the editor support registers it.
class EditHistoryImpl : public EditHistory {
    NS_DECLARE_CLASS(EditHistoryImpl, EditHistory)
public:
    ~EditHistoryImpl() override = default;
};

}  // namespace grouptest

NS_IMPLEMENT_CLASS(grouptest::EditHistoryImpl, EditHistory, "/NE/Types/Gloomwright/")

namespace {

std::vector<std::string> Names(const Group& group) {
    std::vector<std::string> out;
    for (const NamedHandle* it = group.GetInstancesBegin(); it != group.GetInstancesEnd(); ++it)
        out.push_back(it->mIndex >= 0 ? std::string(it->mName.c_str()) + std::to_string(it->mIndex)
                                      : std::string(it->mName.c_str()));
    return out;
}

using List = std::vector<std::string>;

class GroupTest : public ::testing::Test {
protected:
    void SetUp() override { mRoot.Start(); }
    void TearDown() override { ResetEditHistory(); }

    // A group made by the registry from a named type with that text.
    SmartPtr<Object> LoadGroup(const char* name, const char* text) {
        ObjectTypeRegistry& registry = ObjectTypeRegistry::Get();
        ObjectType* type = registry.FindOrCreateType(String("/Test/Groups/") + name, Group::GetTypeDesc(), 0, 0, false);
        SmartPtr<Object> out;
        if (!type || !registry.BuildTypeFromText(type, String(text))) return out;
        registry.CreateInstance(out, type);
        return out;
    }

    PackageRegistryRoot mRoot{Object::GetTypeDesc(), EditHistory::GetTypeDesc(), EditOps::GetTypeDesc(),
                              Group::GetTypeDesc()};
};

TEST_F(GroupTest, LoadingLabelsAndKeepsOnlyReferencesThatStillNameSomething) {
    struct Case {
        const char* name;
        const char* text;
        const char* label;
        List instances;
    };
    const Case cases[] = {
        {"Unlabelled", "Instances={\n/Levels/A/Crate1\n}\n", "New Group", {"Crate1"}},
        {"Labelled", "Label=Doors\n", "Doors", {}},
        // An empty reference names nothing and holds nothing: it goes.
        {"Mixed", "Label=Props\nInstances={\n/Levels/A/Crate1,\n\"\",\n/Levels/B/Barrel2\n}\n", "Props",
         {"Crate1", "Barrel2"}},
    };
    for (const Case& c : cases) {
        SmartPtr<Object> made = LoadGroup(c.name, c.text);
        const Group* group = ObjectCast<Group>(made.Get());
        ASSERT_NE(group, nullptr) << c.name;
        Symbol label;
        group->GetAssetName(label);
        EXPECT_STREQ(label.c_str(), c.label) << c.name;
        EXPECT_EQ(Names(*group), c.instances) << c.name;
    }
}

TEST_F(GroupTest, AfterLoadingAReferenceNeedsALiveObjectOrAName) {
    SmartPtr<Object> kept;
    ObjectTypeRegistry::Get().CreateInstance(kept, Group::GetTypeDesc());
    SmartPtr<Object> gone;
    ObjectTypeRegistry::Get().CreateInstance(gone, Group::GetTypeDesc());
    Group group;
    group.mInstances.PushBack(NamedHandle(WeakPtr<Object>(gone), ScopedName(Symbol("/L/"), Symbol("Gone"), 1)));
    group.mInstances.PushBack(NamedHandle(WeakPtr<Object>(kept), ScopedName()));
    group.mInstances.PushBack(NamedHandle(WeakPtr<Object>(gone), ScopedName()));
    gone.Reset();
    group.OnPropertiesLoaded();
    ASSERT_EQ(group.mInstances.Size(), 2u);
    EXPECT_EQ(group.mInstances[0].mName, Symbol("Gone")) << "object gone, name kept";
    EXPECT_EQ(group.mInstances[1].Get(), kept.Get()) << "live object without a name";
    EXPECT_TRUE(group.Accepts(kept.Get()));
    EXPECT_FALSE(group.Accepts(nullptr));
}

TEST_F(GroupTest, LoadingALabelledGroupTextKeepsTheLabel) {
    // The same through a reader, as an editor edit would apply it.
    Group group;
    const String text("Label=Lights\n");
    PropertyTextReader reader;
    reader.Begin(text, PTF_LENIENT);
    group.SerializeProperties(reader);
    reader.Finish();
    EXPECT_EQ(group.mLabel, Symbol("Lights"));
    const String empty("");
    reader.Begin(empty, PTF_LENIENT);
    group.mLabel = Symbol();
    group.SerializeProperties(reader);
    reader.Finish();
    EXPECT_EQ(group.mLabel, Symbol("New Group"));
}

TEST_F(GroupTest, EditHistoryExistsOnlyOnceItsImplementationIsRegistered) {
    EXPECT_FALSE(GetEditHistory());
    EXPECT_FALSE(GetEditHistory()) << "looked up again, still absent";

    ObjectTypeRegistry::Get().RegisterType(grouptest::EditHistoryImpl::GetTypeDesc());
    SmartPtr<Object> history = GetEditHistory();
    ASSERT_TRUE(history);
    EXPECT_NE(ObjectCast<grouptest::EditHistoryImpl>(history.Get()), nullptr);
    EXPECT_EQ(GetEditHistory().Get(), history.Get()) << "one shared instance";

    WeakPtr<Object> watch(history);
    history.Reset();
    ResetEditHistory();
    EXPECT_EQ(watch.Get(), nullptr) << "released at reset";
    EXPECT_TRUE(GetEditHistory()) << "made again on the next use";
}

}  // namespace
