#include <gtest/gtest.h>

#include <set>

#include "types/Object.h"
#include "types/ObjectRef.h"
#include "types/ObjectRole.h"
#include "types/ObjectType.h"

namespace {

ObjectType gRefEntityType("/NE/Types/Test/", "RefEntity", Object::GetTypeDesc());
ObjectType gRefDoorType("/NE/Types/Test/", "RefDoor", &gRefEntityType);

struct NamedExtra : ObjectRefExtra {
    explicit NamedExtra(const char* name) : mName(name) {}
    Symbol GetName() const override { return mName; }
    Symbol mName;
};

class ObjectRefTest : public ::testing::Test {
protected:
    SmartPtr<Object> MakeObject(const char* scope) {
        SmartPtr<Object> object = NewObject<Object>(&gRefDoorType);
        object->SetScope(Symbol(scope));
        return object;
    }
};

TEST_F(ObjectRefTest, Validity) {
    SmartPtr<Object> live = MakeObject("/Level/");
    SmartPtr<Object> dying = MakeObject("/Level/");
    WeakPtr<Object> dead = dying;
    dying.Reset();
    NamedExtra extra("Joint");

    ObjectRef withExtra;
    withExtra.mExtra = &extra;
    ObjectRef deadWithType(dead);
    deadWithType.mType = &gRefDoorType;
    ObjectRef onlyName;
    onlyName.mName = Symbol("Named");

    struct Case {
        const char* what;
        const ObjectRef& ref;
        bool valid;
    };
    const ObjectRef liveRef{WeakPtr<Object>(live)};
    const ObjectRef deadRef{dead};
    const ObjectRef typeRef{&gRefDoorType};
    const ObjectRef empty;
    const Case cases[] = {
        {"live object", liveRef, true},   {"dead object", deadRef, false},
        {"type", typeRef, true},          {"extra", withExtra, true},
        {"dead with type", deadWithType, true}, {"empty", empty, false},
        {"name only", onlyName, false},
    };
    for (const Case& c : cases) EXPECT_EQ(c.ref.IsValid(), c.valid) << c.what;
}

TEST_F(ObjectRefTest, ConstructionCopyAndFlags) {
    SmartPtr<Object> live = MakeObject("/Level/");
    SmartPtrNode* node = live.GetNode();
    int32 weak = node->GetWeakCount();
    {
        ObjectRef a(live, 6);
        EXPECT_EQ(a.GetObject(), live.Get());
        EXPECT_TRUE(a.mName.IsEmpty());
        EXPECT_EQ(a.mType, nullptr);
        EXPECT_EQ(a.mExtra, nullptr);
        EXPECT_EQ(a.mIndex, 0);
        EXPECT_TRUE(a.HasFlag2());
        EXPECT_TRUE(a.HasFlag4());
        a.mName = Symbol("Copy");
        ObjectRef* b = new ObjectRef(a);
        EXPECT_EQ(node->GetWeakCount(), weak + 2);
        EXPECT_EQ(b->mFlags, 6);
        EXPECT_EQ(b->mName, Symbol("Copy"));
        delete b;
        EXPECT_EQ(node->GetWeakCount(), weak + 1);
    }
    EXPECT_EQ(node->GetWeakCount(), weak);

    struct FlagCase {
        int32 flags;
        bool two, four;
    };
    for (const FlagCase& c : {FlagCase{0, false, false}, FlagCase{2, true, false}, FlagCase{4, false, true},
                              FlagCase{1, false, false}, FlagCase{-1, true, true}}) {
        ObjectRef r(WeakPtr<Object>(), c.flags);
        EXPECT_EQ(r.HasFlag2(), c.two) << c.flags;
        EXPECT_EQ(r.HasFlag4(), c.four) << c.flags;
    }
}

TEST_F(ObjectRefTest, GetNamePrefersLiveObjectThenTypeThenExtra) {
    SmartPtr<Object> live = MakeObject("/Level/Dock/");
    NamedExtra extra("Hinge");
    ObjectRef r(live);
    r.mType = &gRefEntityType;
    r.mExtra = &extra;
    EXPECT_EQ(r.GetName(), Symbol("/Level/Dock/")) << "the live object's scope";
    live.Reset();
    EXPECT_EQ(r.GetName(), Symbol("RefEntity")) << "the type's name once the object is gone";
    r.mType = nullptr;
    EXPECT_EQ(r.GetName(), Symbol("Hinge"));
    r.mExtra = nullptr;
    EXPECT_TRUE(r.GetName().IsEmpty());
}

TEST_F(ObjectRefTest, Ordering) {
    SmartPtr<Object> first = MakeObject("/A/");
    SmartPtr<Object> second = MakeObject("/A/");
    WeakPtr<Object> deadA, deadB;
    {
        SmartPtr<Object> a = MakeObject("/A/");
        SmartPtr<Object> b = MakeObject("/A/");
        deadA = a;
        deadB = b;
    }
    ASSERT_NE(deadA.GetNode(), deadB.GetNode());
    const bool firstLow = uintptr(first.GetNode()) < uintptr(second.GetNode());
    NamedExtra extraA("A"), extraB("B");
    ObjectType* lowType = uintptr(&gRefEntityType) < uintptr(&gRefDoorType) ? &gRefEntityType : &gRefDoorType;
    ObjectType* highType = lowType == &gRefEntityType ? &gRefDoorType : &gRefEntityType;
    ObjectRefExtra* lowExtra = uintptr(&extraA) < uintptr(&extraB) ? &extraA : &extraB;
    ObjectRefExtra* highExtra = lowExtra == &extraA ? &extraB : &extraA;

    auto make = [](WeakPtr<Object> object, ObjectType* type, ObjectRefExtra* extra, const char* name) {
        ObjectRef r(object);
        r.mType = type;
        r.mExtra = extra;
        r.mName = Symbol(name);
        return r;
    };
    struct Case {
        const char* what;
        ObjectRef a, b;
        bool less;
    };
    const Case cases[] = {
        // Live objects on different nodes: node address decides, whatever the rest.
        {"live nodes", make(first, highType, highExtra, "z"), make(second, lowType, lowExtra, "a"), firstLow},
        {"live nodes reversed", make(second, lowType, lowExtra, "a"), make(first, highType, highExtra, "z"), !firstLow},
        {"live vs dead node", make(first, highType, nullptr, "z"), make(deadA, lowType, nullptr, "a"),
         uintptr(first.GetNode()) < uintptr(deadA.GetNode())},
        // Dead objects on different nodes: the nodes do not count.
        {"dead: type decides", make(deadA, lowType, highExtra, "z"), make(deadB, highType, lowExtra, "a"), true},
        {"dead: type decides, reversed", make(deadA, highType, nullptr, "a"), make(deadB, lowType, nullptr, "z"), false},
        {"same type: extra decides", make(deadA, lowType, lowExtra, "z"), make(deadB, lowType, highExtra, "a"), true},
        {"same type and extra: name decides", make(deadA, lowType, lowExtra, "a"), make(deadB, lowType, lowExtra, "b"), true},
        {"names reversed", make(deadA, lowType, lowExtra, "b"), make(deadB, lowType, lowExtra, "a"), false},
        {"equal names", make(deadA, lowType, lowExtra, "a"), make(deadB, lowType, lowExtra, "a"), false},
        // One live node shared: falls through to type.
        {"same live node: type decides", make(first, lowType, nullptr, "z"), make(first, highType, nullptr, "a"), true},
        {"identical", make(first, lowType, lowExtra, "a"), make(first, lowType, lowExtra, "a"), false},
        {"both empty", ObjectRef(), ObjectRef(), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.a.IsLess(c.b), c.less) << c.what;
        if (c.less) {
            EXPECT_FALSE(c.b.IsLess(c.a)) << c.what << " (asymmetric)";
        }
    }

    std::set<ObjectRef, ObjectRefLess> set;
    set.insert(ObjectRef(first));
    set.insert(ObjectRef(first));
    set.insert(ObjectRef(second));
    set.insert(ObjectRef(lowType));
    EXPECT_EQ(set.size(), 3u) << "a second reference to the same object is the same key";
}

TEST(ObjectRoleTest, RoleTests) {
    SmartPtr<Object> object = NewObject<Object>(nullptr);
    struct Case {
        int32 role;
        bool server, client, flaggedOff, flaggedOn;
    };
    const Case cases[] = {
        {0, false, false, false, false}, {1, true, false, false, true}, {2, false, true, true, true},
        {3, true, false, false, true},   {4, false, true, true, true},  {5, true, false, false, true},
        {6, false, true, true, true},    {7, false, false, false, false}, {-1, false, false, false, false},
    };
    for (const Case& c : cases) {
        object->mRole = c.role;
        SetServerNetworking(false);
        EXPECT_EQ(IsServerSide(object.Get()), c.server) << c.role;
        EXPECT_EQ(IsClientSide(object.Get()), c.client) << c.role;
        EXPECT_EQ(IsClientSideOrFlagged(object.Get()), c.flaggedOff) << c.role;
        SetServerNetworking(true);
        EXPECT_TRUE(IsServerNetworking());
        EXPECT_EQ(IsClientSideOrFlagged(object.Get()), c.flaggedOn) << c.role;
        EXPECT_EQ(IsServerSide(object.Get()), c.server) << "the flag changes nothing else";
    }
    SetServerNetworking(false);
    EXPECT_FALSE(IsServerSide(nullptr));
    EXPECT_FALSE(IsClientSide(nullptr));
    EXPECT_FALSE(IsClientSideOrFlagged(nullptr));
}

}  // namespace
