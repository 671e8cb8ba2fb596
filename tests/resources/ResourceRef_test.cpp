#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/String.h"
#include "resources/ResourceMgr.h"
#include "resources/ResourceRef.h"
#include "types/Object.h"
#include "types/ResourceBase.h"

namespace {

// A manager that records the calls references make.
struct CallLog final : ResourceMgrInterface {
    std::vector<std::string> mCalls;
    ObjectType* mFound = nullptr;
    void AddRef(ObjectType* t) override { mCalls.push_back("+" + Name(t)); }
    void Release(ObjectType* t) override { mCalls.push_back("-" + Name(t)); }
    void ResolveByIndex(TypeRes&, int32) override {}
    void ResolveByType(TypeRes&, ObjectType*, const ObjectType*) override {}
    void ResolveByName(TypeRes&, const ScopedPath&, const ObjectType*) override {}
    void ResolveByPath(TypeRes&, const String&, const ObjectType*) override {}
    ObjectType* GetTypeByIndex(int32) override { return nullptr; }
    ObjectType* FindTypeByName(const ScopedPath&, const ObjectType*) override { return nullptr; }
    ObjectType* FindTypeByPath(const String& path, const ObjectType*) override {
        mCalls.push_back(std::string("find ") + path.CStr());
        return mFound;
    }
    void GetReferenceName(ScopedPath&, const ObjectType*) override {}
    void Load(SmartPtr<Object>, bool, bool, bool, bool) override {}
    static std::string Name(ObjectType* t) { return t ? t->GetName().c_str() : "null"; }
};

class ResourceRefTest : public ::testing::Test {
protected:
    void SetUp() override { gResourceMgr = &mLog; }
    void TearDown() override { gResourceMgr = &GetNullResourceMgr(); }

    // Two distinct "named types" (the manager stand-in does not look inside).
    ObjectType* TypeA() { return ResourceBase::GetTypeDesc(); }
    ObjectType* TypeB() { return Object::GetTypeDesc(); }

    CallLog mLog;
};

TEST_F(ResourceRefTest, NullReferenceCountsNothing) {
    {
        RenamedRes ref;
        EXPECT_FALSE(ref.IsValid());
        EXPECT_EQ(ref.GetNode(), &gSmartPtrNullNode);
        RenamedRes copy(ref);
        copy = ref;
        copy.Reset();
    }
    EXPECT_TRUE(mLog.mCalls.empty());
    TypeRes fromNull(nullptr);
    EXPECT_FALSE(fromNull.IsValid());
}

TEST_F(ResourceRefTest, LiveReferencesCountOncePerReference) {
    SmartPtr<Object> a = NewObject<Object>(nullptr);
    {
        RenamedRes ref;
        ref.Bind(a.GetNode(), TypeA());
        EXPECT_TRUE(ref.IsValid());
        EXPECT_EQ(ref.GetObject(), a.Get());
        RenamedRes copy(ref);
        EXPECT_EQ(a.GetNode()->GetWeakCount(), 3) << "self handle and two references";
    }
    EXPECT_EQ(mLog.mCalls, (std::vector<std::string>{"+ResourceBase", "+ResourceBase", "-ResourceBase", "-ResourceBase"}));
}

TEST_F(ResourceRefTest, AssignmentCountsNewBeforeOldAndIgnoresSameType) {
    SmartPtr<Object> a = NewObject<Object>(nullptr);
    SmartPtr<Object> b = NewObject<Object>(nullptr);
    RenamedRes ra, rb, sameTypeOtherNode;
    ra.Bind(a.GetNode(), TypeA());
    rb.Bind(b.GetNode(), TypeB());
    sameTypeOtherNode.Bind(b.GetNode(), TypeA());
    mLog.mCalls.clear();

    ra = ra;
    ra = sameTypeOtherNode;
    EXPECT_TRUE(mLog.mCalls.empty()) << "equality is by named type only";
    EXPECT_EQ(ra.GetObject(), a.Get()) << "the node is not copied";

    ra = rb;
    EXPECT_EQ(mLog.mCalls, (std::vector<std::string>{"+Object", "-ResourceBase"}));
    EXPECT_EQ(ra.GetObject(), b.Get());
}

TEST_F(ResourceRefTest, DeadReferencesIssueNoCallsAndGiveTheNodeBack) {
    uint32 usedBefore = SmartPtrNode::GetUsedCount();
    {
        SmartPtr<Object> a = NewObject<Object>(nullptr);
        RenamedRes ref;
        ref.Bind(a.GetNode(), TypeA());
        a.Reset();  // the object goes; the reference keeps the node
        EXPECT_FALSE(ref.IsLive());
        mLog.mCalls.clear();
        RenamedRes copy(ref);
        RenamedRes other;
        other = ref;
        copy.Reset();
        EXPECT_TRUE(mLog.mCalls.empty());
    }
    EXPECT_TRUE(mLog.mCalls.empty());
    EXPECT_EQ(SmartPtrNode::GetUsedCount(), usedBefore) << "node back in the pool";
}

TEST_F(ResourceRefTest, ResourceRefReleasesTheReferenceBeforeTheObject) {
    // The object's destructor notes whether the resource reference was already released.
    static std::vector<std::string>* sLog;
    sLog = &mLog.mCalls;
    struct Noting : Object {
        ~Noting() override { sLog->push_back("destroyed"); }
    };
    SmartPtr<Object> res = NewObject<Object>(nullptr);
    {
        ResourceRef record;
        record.mObject = NewObject<Noting>(nullptr);
        record.mResource.Bind(res.GetNode(), TypeA());
        record.mLink = record.mObject;
        mLog.mCalls.clear();
    }
    EXPECT_EQ(mLog.mCalls, (std::vector<std::string>{"-ResourceBase", "destroyed"}));
}

TEST_F(ResourceRefTest, RangeOfDeadElementsIsDestroyedWithoutCalls) {
    alignas(ResourceRefElement) unsigned char storage[3 * sizeof(ResourceRefElement)];
    ResourceRefElement* elements = reinterpret_cast<ResourceRefElement*>(storage);
    SmartPtr<Object> live = NewObject<Object>(nullptr);
    {
        SmartPtr<Object> dead = NewObject<Object>(nullptr);
        for (int i = 0; i < 3; ++i) new (&elements[i]) ResourceRefElement();
        elements[0].mRef.Bind(dead.GetNode(), TypeA());
        elements[1].mRef.Bind(live.GetNode(), TypeB());
    }
    mLog.mCalls.clear();
    DestroyResourceRefRange(elements, elements + 3);
    EXPECT_EQ(mLog.mCalls, (std::vector<std::string>{"-Object"})) << "only the live element releases";
}

TEST_F(ResourceRefTest, UnresolvedReferenceKeepsTheName) {
    RenamedRes ref;
    ref.SetUnresolved(TypeA());
    EXPECT_EQ(ref.GetType(), TypeA());
    EXPECT_FALSE(ref.IsValid());
    ref.Reset();
    EXPECT_TRUE(mLog.mCalls.empty());
}

TEST_F(ResourceRefTest, WeakResAsksTheManagerByPath) {
    mLog.mFound = TypeA();
    WeakRes weak(String("/Textures/wall.png"), ResourceBase::GetTypeDesc());
    EXPECT_EQ(weak.GetType(), TypeA());
    EXPECT_EQ(mLog.mCalls, (std::vector<std::string>{"find /Textures/wall.png"}));
    gResourceMgr = &GetNullResourceMgr();
    WeakRes none(String("/Textures/wall.png"), ResourceBase::GetTypeDesc());
    EXPECT_FALSE(none.IsSet());
}

TEST(ResourcePlatforms, PcPlatforms) {
    const struct {
        int32 platform;
        bool pc;
    } cases[] = {{0, true}, {1, false}, {2, false}, {3, false}, {4, false},
                 {5, true}, {6, true},  {7, true},  {8, false}, {-1, false}};
    for (const auto& c : cases) EXPECT_EQ(IsPcPlatform(c.platform), c.pc) << c.platform;
}

}  // namespace
