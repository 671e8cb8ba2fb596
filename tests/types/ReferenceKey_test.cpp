#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "types/Object.h"
#include "types/ObjectRef.h"
#include "types/ObjectType.h"
#include "types/ReferenceKey.h"

namespace {

ObjectType gKeyEntityType("/NE/Types/Test/", "KeyEntity", Object::GetTypeDesc());
ObjectType gKeyDoorType("/NE/Types/Test/", "KeyDoor", &gKeyEntityType);
ObjectType gOrphanType(ObjectType::PlainTag{}, Symbol("Orphan"), nullptr);

ScopedPath Path(const char* scope, const char* name) { return ScopedPath(Symbol(scope), Symbol(name)); }

TEST(ReferenceKeyTest, OrderTakesKindFirstThenEachFieldInTurn) {
    // Interned handles order the names; find which of two texts is "lower".
    ScopedPath p1 = Path("/S/", "Alpha"), p2 = Path("/S/", "Beta");
    if (uintptr(p2.mName.GetText()) < uintptr(p1.mName.GetText())) std::swap(p1, p2);
    Symbol s1("/Scope1/"), s2("/Scope2/");
    if (uintptr(s2.GetText()) < uintptr(s1.GetText())) std::swap(s1, s2);

    struct Case {
        const char* what;
        ObjectRefKey a, b;
        bool less;
    };
    auto withOwner = [](ObjectRefKey k, ScopedPath owner) {
        k.mOwnerName = owner;
        return k;
    };
    const Case cases[] = {
        {"kind decides whatever the names", ObjectRefKey(p2, 9, s2, 0), ObjectRefKey(p1, 1, s1, 1), true},
        {"kind reversed", ObjectRefKey(p1, 1, s1, 1), ObjectRefKey(p2, 9, s2, 0), false},
        {"negative kind first", ObjectRefKey(p2, 0, s2, -1), ObjectRefKey(p1, 0, s1, 0), true},
        {"then the name", ObjectRefKey(p1, 9, s2, 0), ObjectRefKey(p2, 1, s1, 0), true},
        {"then the owner name", withOwner(ObjectRefKey(p1, 9, s2, 1), p1), withOwner(ObjectRefKey(p1, 1, s1, 1), p2), true},
        {"then the instance id", ObjectRefKey(p1, 1, s2, 0), ObjectRefKey(p1, 2, s1, 0), true},
        {"instance id unsigned", ObjectRefKey(p1, ObjectRefKey::kNoInstance, s1, 0), ObjectRefKey(p1, 5, s1, 0), false},
        {"then the scope", ObjectRefKey(p1, 1, s1, 0), ObjectRefKey(p1, 1, s2, 0), true},
        {"equal keys", ObjectRefKey(p1, 1, s1, 0), ObjectRefKey(p1, 1, s1, 0), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.a < c.b, c.less) << c.what;
        if (c.less) {
            EXPECT_FALSE(c.b < c.a) << c.what;
        }
        EXPECT_EQ(c.a == c.b, !(c.a < c.b) && !(c.b < c.a)) << c.what;
    }
}

TEST(ReferenceKeyTest, Validity) {
    struct Case {
        const char* what;
        ObjectRefKey key;
        bool valid;
    };
    ObjectRefKey ownerKey(Path("/S/", "Door"), ObjectRefKey::kNoInstance, Symbol(), 1);
    ObjectRefKey ownerWithParent = ownerKey;
    ownerWithParent.mOwnerName = Path("/S/", "Entity");
    ObjectRefKey ownerScopeOnly = ownerKey;
    ownerScopeOnly.mOwnerName = Path("/S/", "");
    const Case cases[] = {
        {"default", ObjectRefKey(), false},
        {"live with name", ObjectRefKey(Path("/S/", "Door"), 3, Symbol("/L/"), 0), true},
        {"live, scope but no name", ObjectRefKey(Path("/S/", ""), 3, Symbol("/L/"), 0), false},
        {"owner without parent", ownerKey, false},
        {"owner with parent", ownerWithParent, true},
        {"owner parent without name", ownerScopeOnly, false},
    };
    for (const Case& c : cases) EXPECT_EQ(c.key.IsValid(), c.valid) << c.what;
}

TEST(ReferenceKeyTest, BuiltFromReferences) {
    SmartPtr<Object> door = NewObject<Object>(&gKeyDoorType);
    door->SetScope(Symbol("/Level/Dock/"));
    door->SetInstanceId(12);

    ObjectRefKey live{ObjectRef(door)};
    EXPECT_EQ(live.mKind, 0);
    EXPECT_EQ(live.mName, gKeyDoorType.GetScopedName());
    EXPECT_TRUE(live.mOwnerName.mName.IsEmpty());
    EXPECT_EQ(live.mInstanceId, 12u);
    EXPECT_EQ(live.mScope, Symbol("/Level/Dock/"));
    EXPECT_TRUE(live.IsValid());

    // The object gone: the reference's type stands in as owner.
    ObjectRef ref(door);
    ref.mType = &gKeyDoorType;
    door.Reset();
    ObjectRefKey owned(ref);
    EXPECT_EQ(owned.mKind, 1);
    EXPECT_EQ(owned.mName, gKeyDoorType.GetScopedName());
    EXPECT_EQ(owned.mOwnerName, gKeyEntityType.GetScopedName());
    EXPECT_EQ(owned.mInstanceId, ObjectRefKey::kNoInstance);
    EXPECT_TRUE(owned.mScope.IsEmpty());
    EXPECT_TRUE(owned.IsValid());

    ObjectRefKey orphan{ObjectRef(&gOrphanType)};
    EXPECT_EQ(orphan.mKind, 1);
    EXPECT_TRUE(orphan.mOwnerName.mName.IsEmpty());
    EXPECT_FALSE(orphan.IsValid()) << "kind 1 whose owner has no parent";

    ObjectRefKey nothing{ObjectRef()};
    EXPECT_EQ(nothing.mKind, 0);
    EXPECT_EQ(nothing.mInstanceId, ObjectRefKey::kNoInstance);
    EXPECT_FALSE(nothing.IsValid());

    // Live keys sort before owner keys in a sorted set.
    std::set<ObjectRefKey> keys{owned, live, orphan, live};
    ASSERT_EQ(keys.size(), 3u);
    EXPECT_EQ(keys.begin()->mKind, 0);
}

TEST(ReferenceKeyTest, NamedKeyCopiesKeyAndLabel) {
    ObjectRefKey key(Path("/S/", "Door"), 4, Symbol("/L/"), 0);
    NamedObjectRefKey* named = new NamedObjectRefKey(key, String("a label long enough to leave the inline buffer"));
    EXPECT_EQ(static_cast<const ObjectRefKey&>(*named), key);
    EXPECT_STREQ(named->mLabel.c_str(), "a label long enough to leave the inline buffer");
    EXPECT_TRUE(named->mTag.IsEmpty());
    ObjectRefKey* base = named;
    delete base;  // virtual destructor frees the label
}

}  // namespace
