#include <gtest/gtest.h>

#include "types/Object.h"
#include "types/ObjectType.h"

namespace {

ObjectType gEntityType("/NE/Types/Engine/", "Entity", Object::GetTypeDesc());
ObjectType gDoorType("/NE/Types/Engine/", "Door", &gEntityType);
ObjectType gOtherType("/NE/Types/Engine/", "Other", Object::GetTypeDesc());

struct Door : Object {
    static int sDestroyed;
    ~Door() override { ++sDestroyed; }
};
int Door::sDestroyed = 0;

TEST(ObjectTypeTest, IsAWalksTheParents) {
    struct Case {
        const ObjectType* type;
        const ObjectType* asked;
        bool expected;
    };
    const Case cases[] = {
        {&gDoorType, &gDoorType, true},   {&gDoorType, &gEntityType, true},
        {&gDoorType, Object::GetTypeDesc(), true}, {&gEntityType, &gDoorType, false},
        {&gDoorType, &gOtherType, false}, {&gDoorType, nullptr, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.type->IsA(c.asked), c.expected) << c.type->GetClassName() << " is a " << (c.asked ? c.asked->GetClassName() : "null");
    char path[64];
    EXPECT_EQ(gDoorType.FormatPath(path, sizeof path), 21u);
    EXPECT_STREQ(path, "/NE/Types/Engine/Door");
    EXPECT_EQ(gDoorType.FormatPath(path, 8), 21u);
    EXPECT_STREQ(path, "/NE/Typ");
}

TEST(ObjectTest, NewObjectSetsTypeSelfAndRole) {
    Door::sDestroyed = 0;
    SmartPtr<Door> door = NewObject<Door>(&gDoorType);
    EXPECT_EQ(door->GetType(), &gDoorType);
    EXPECT_EQ(door->GetSelf().Get(), door.Get());
    EXPECT_EQ(door->GetSelfNode(), door.GetNode());
    EXPECT_EQ(door->mRole, 0);
    EXPECT_TRUE(Object::IsA(door.Get(), &gEntityType));
    EXPECT_FALSE(Object::IsA(door.Get(), &gOtherType));
    EXPECT_FALSE(Object::IsA(nullptr, &gEntityType));

    SmartPtr<Object> plain = NewObject<Object>(nullptr);
    EXPECT_EQ(plain->GetType(), Object::GetTypeDesc()) << "no type given: Object's own";

    WeakPtr<Object> self = door->GetSelf();
    door.Reset();
    EXPECT_EQ(Door::sDestroyed, 1);
    EXPECT_FALSE(self.IsValid());
}

}  // namespace
