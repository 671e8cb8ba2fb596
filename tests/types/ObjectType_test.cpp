#include <gtest/gtest.h>

#include <fstream>

#include "support/NamedValueArchive.h"
#include "support/TempFolder.h"
#include "types/ByteArrayArchive.h"
#include "types/Object.h"
#include "types/ObjectType.h"
#include "types/TypeDecl.h"

namespace typetest {

// An abstract base (pure virtual), a concrete class with a long acronym name
// and a class declared inside a namespace.
class Widget : public Object {
    NS_DECLARE_CLASS(Widget, Object)
    virtual int Kind() const = 0;
};

class AIDebugRenderOptions : public Widget {
    NS_DECLARE_CLASS(AIDebugRenderOptions, Widget)
    int Kind() const override { return 1; }
    int32 mLevel = 5;
    static int sConstructed;
    AIDebugRenderOptions() { ++sConstructed; }
};
int AIDebugRenderOptions::sConstructed = 0;

class Door : public Object {
    NS_DECLARE_CLASS(Door, Object)
};

// Concrete in C++, abstract by declaration.
class Hinge : public Object {
    NS_DECLARE_CLASS(Hinge, Object)
};

}  // namespace typetest

NS_IMPLEMENT_CLASS(typetest::Widget, Object, "/NE/Types/Test/")
NS_IMPLEMENT_CLASS(typetest::AIDebugRenderOptions, typetest::Widget, "/NE/Types/Test/")
NS_IMPLEMENT_CLASS(typetest::Door, Object, "/NE/Types/Test/")
NS_IMPLEMENT_ABSTRACT_CLASS(typetest::Hinge, Object, "/NE/Types/Test/")

namespace typetest {

TEST(ObjectTypeDecl, DescriptorsFromTheMacros) {
    ObjectType* options = AIDebugRenderOptions::GetTypeDesc();
    EXPECT_EQ(options, AIDebugRenderOptions::GetTypeDesc()) << "one static descriptor per class";
    EXPECT_STREQ(options->GetName().c_str(), "AIDebugRenderOptions");
    EXPECT_STREQ(Door::GetTypeDesc()->GetName().c_str(), "Door") << "text after the last ':'";
    EXPECT_EQ(options->GetParent(), Widget::GetTypeDesc());
    EXPECT_EQ(Widget::GetTypeDesc()->GetParent(), Object::GetTypeDesc());
    EXPECT_EQ(Object::GetTypeDesc()->GetParent(), nullptr);
    EXPECT_EQ(options->GetPath(), String("/NE/Types/Test/AIDebugRenderOptions"));
    EXPECT_EQ(Object::GetTypeDesc()->GetPath(), String("/NE/Types/Base/Object"));

    struct Case {
        ObjectType* type;
        bool abstract;
        uint32 size;
    };
    const Case cases[] = {
        {Widget::GetTypeDesc(), true, 0},
        {Hinge::GetTypeDesc(), true, 0},
        {options, false, uint32(sizeof(AIDebugRenderOptions))},
        {Object::GetTypeDesc(), false, uint32(sizeof(Object))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type->GetName().c_str());
        EXPECT_TRUE(c.type->IsClass());
        EXPECT_EQ(c.type->IsAbstract(), c.abstract);
        EXPECT_EQ(c.type->GetInstanceSize(), c.size);
        SmartPtr<Object> made;
        c.type->Create(made, &gHeapBase);
        EXPECT_EQ(made.IsValid(), !c.abstract);
    }

    bool listed = false;
    for (ObjectType* t = ObjectType::GetDeclaredTypes(); t; t = t->mNextDeclared) listed |= t == options;
    EXPECT_TRUE(listed) << "static initialisers list every declared class";
}

TEST(ObjectTypeDecl, CreateGivesTypeSelfHandleAndDefaults) {
    AIDebugRenderOptions::sConstructed = 0;
    SmartPtr<Object> made;
    AIDebugRenderOptions::GetTypeDesc()->Create(made, &gHeapBase);
    ASSERT_TRUE(made.IsValid());
    EXPECT_EQ(AIDebugRenderOptions::sConstructed, 1);
    EXPECT_EQ(made->GetType(), AIDebugRenderOptions::GetTypeDesc());
    EXPECT_EQ(made->GetSelfNode(), made.GetNode());
    EXPECT_EQ(made.GetNode()->GetStrongCount(), 1);
    EXPECT_EQ(made.GetNode()->GetWeakCount(), 1) << "the self handle";
    EXPECT_EQ(made->GetInstanceId(), -1);
    EXPECT_TRUE(made->mScopeTracker.IsChanged());
    EXPECT_EQ(made->mDirty, 1);

    // A named record creates through its class, and the object takes the
    // named type.
    ObjectType named(Symbol("QuietOptions"), AIDebugRenderOptions::GetTypeDesc());
    SmartPtr<Object> viaNamed;
    named.Create(viaNamed, &gHeapBase);
    ASSERT_TRUE(viaNamed.IsValid());
    EXPECT_EQ(viaNamed->GetType(), &named);
    EXPECT_EQ(ObjectCast<AIDebugRenderOptions>(viaNamed.Get())->mLevel, 5);

    // Construction again on the same block keeps the handle.
    SmartPtrNode* node = made.GetNode();
    made->~Object();
    EXPECT_TRUE(named.Construct(made));
    EXPECT_EQ(made.GetNode(), node);
    EXPECT_EQ(made->GetType(), &named);
    EXPECT_EQ(made->GetSelfNode(), node);
    EXPECT_EQ(AIDebugRenderOptions::sConstructed, 3);
}

TEST(ObjectType, DisplayNames) {
    ObjectType named(Symbol("MyCrate"), Door::GetTypeDesc());
    ObjectType resourceBase("/NE/Types/Base/", "ResourceBase", Object::GetTypeDesc());
    struct Case {
        const ObjectType* type;
        const char* expected;
    };
    const Case cases[] = {
        {AIDebugRenderOptions::GetTypeDesc(), "a i debug render options"},
        {&resourceBase, "resource base"},
        {Door::GetTypeDesc(), "door"},
        {&named, "MyCrate"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.type->GetDisplayName(), String(c.expected)) << c.expected;
}

TEST(ObjectType, AncestryAndNearestClass) {
    ObjectType named(Symbol("MyDoor"), Door::GetTypeDesc());
    ObjectType nested(Symbol("MyRedDoor"), &named);
    struct Case {
        const ObjectType* type;
        const ObjectType* asked;
        uint32 distance;
    };
    const Case cases[] = {
        {&nested, &nested, 1},
        {&nested, &named, 2},
        {&nested, Door::GetTypeDesc(), 3},
        {&nested, Object::GetTypeDesc(), 4},
        {&nested, Widget::GetTypeDesc(), 0},
        {&nested, nullptr, 0},
        {Door::GetTypeDesc(), &named, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.type->GetAncestorDistance(c.asked), c.distance);
        EXPECT_EQ(c.type->IsA(c.asked), c.distance != 0);
    }
    EXPECT_EQ(nested.GetClass(), Door::GetTypeDesc());
    EXPECT_STREQ(nested.GetClassName(), "Door");
    EXPECT_TRUE(nested.IsNamed());
    EXPECT_FALSE(Door::GetTypeDesc()->IsNamed());

    // A loop of parents (only possible by hand) ends the walks.
    ObjectType a(Symbol("LoopA"), nullptr), b(Symbol("LoopB"), &a);
    a.SetParent(&b);
    EXPECT_FALSE(a.IsA(Door::GetTypeDesc()));
    EXPECT_EQ(a.GetAncestorDistance(Door::GetTypeDesc()), 0u);
    SmartPtr<Object> none;
    a.Create(none, &gHeapBase);
    EXPECT_FALSE(none.IsValid());
    a.SetParent(nullptr);
}

TEST(ObjectType, PropertyDataFallsBackToTheNearestData) {
    ObjectType* cls = Door::GetTypeDesc();
    ObjectType named(Symbol("MyDoor"), cls);
    ObjectType plain(ObjectType::PlainTag(), Symbol("PlainDoor"), &named);

    PropertyDataArray classData;
    classData.PushBack(7);
    cls->SetClassPropertyData(classData);
    EXPECT_EQ(named.GetPropertyData().Size(), 1u) << "a named type without data answers its class's";
    EXPECT_EQ(plain.GetPropertyData().Size(), 1u);
    EXPECT_EQ(named.GetClassPropertyData().Size(), 1u);

    named.mPropertyData.PushBack(1);
    named.mPropertyData.PushBack(2);
    EXPECT_EQ(named.GetPropertyData().Size(), 2u);
    EXPECT_EQ(plain.GetPropertyData().Size(), 2u) << "a plain type answers its parent's";

    named.SetPropertyText(String("Level = 3"));
    plain.SetPropertyText(String("ignored"));
    EXPECT_EQ(named.GetPropertyText(), String("Level = 3"));
    EXPECT_TRUE(plain.GetPropertyText().IsEmpty()) << "no storage, no text";
    cls->SetClassPropertyData(PropertyDataArray());
}

TEST(ObjectType, TypeFlagsKeepWhatTheTextLacksAndTheirOtherBits) {
    ObjectType type(Symbol("Flagged"), Door::GetTypeDesc());
    type.mTypeFlags = ObjectType::kFlagEditor | ObjectType::kFlagFragile | ObjectType::kFlagHasDerived |
                      ObjectType::kFlagCensored;
    type.mHelpPage = Symbol("Doors");

    NamedValueArchive saved(kArchiveSave);
    type.SerializeTypeFlags(saved);
    EXPECT_EQ(saved.mValues["ShowInEditor"], "1");
    EXPECT_EQ(saved.mValues["Censored"], "1");
    EXPECT_EQ(saved.mValues["Placeable"], "0");
    EXPECT_EQ(saved.mValues["HelpPage"], "Doors");
    EXPECT_EQ(saved.mValues.size(), 10u);

    // Load an edited text without "ShowInEditor": that flag keeps its value.
    NamedValueArchive load(kArchiveLoad);
    load.mValues = saved.mValues;
    load.mValues.erase("ShowInEditor");
    load.mValues["Censored"] = "0";
    load.mValues["Volatile"] = "1";
    type.mTypeFlags &= uint16(~ObjectType::kFlagEditor);  // changed meanwhile
    type.SerializeTypeFlags(load);
    EXPECT_EQ(type.mTypeFlags, ObjectType::kFlagFragile | ObjectType::kFlagHasDerived | ObjectType::kFlagVolatile);
    EXPECT_EQ(type.mHelpPage, Symbol("Doors"));
}

TEST(Object, NamesCastsAndCopies) {
    ObjectType crate(Symbol("Crate"), Door::GetTypeDesc());
    SmartPtr<Object> object;
    crate.Create(object, &gHeapBase);
    ASSERT_TRUE(object.IsValid());
    object->SetScope(Symbol("/Levels/Dock/"));
    EXPECT_EQ(object->GetFullName(), String("/Levels/Dock/Crate")) << "no number: no digits";
    object->SetInstanceId(12);
    EXPECT_EQ(object->GetFullName(), String("/Levels/Dock/Crate12")) << "the named type's name, not the class's";

    EXPECT_EQ(object->Cast(&crate), object.Get());
    EXPECT_EQ(object->Cast(Door::GetTypeDesc()), object.Get());
    EXPECT_EQ(object->Cast(Widget::GetTypeDesc()), nullptr);
    EXPECT_EQ(ObjectCast<AIDebugRenderOptions>(object.Get()), nullptr);
    EXPECT_NE(ObjectCast<Door>(object.Get()), nullptr);

    // Setting an equal value leaves the tracker alone; a new value marks it.
    uint16 owner = 0;
    object->mInstanceTracker.ClearChanged();
    object->mInstanceTracker.SetOwner(&owner);
    object->SetInstanceId(12);
    EXPECT_FALSE(object->mInstanceTracker.IsChanged());
    object->SetInstanceId(13);
    EXPECT_TRUE(object->mInstanceTracker.IsChanged());
    EXPECT_EQ(owner, 1);

    object->mScopeTracker.ClearChanged();
    object->mFlags[2] = 1;
    object->mRole = 3;
    Door copy(*static_cast<Door*>(object.Get()));
    EXPECT_EQ(copy.GetType(), &crate);
    EXPECT_EQ(copy.GetInstanceId(), 13);
    EXPECT_EQ(copy.mRole, 3);
    EXPECT_EQ(copy.mFlags[2], 1);
    EXPECT_EQ(copy.GetSelfNode(), object.GetNode()) << "same control block";
    EXPECT_TRUE(copy.mScopeTracker.IsChanged()) << "trackers are not copied";
    EXPECT_TRUE(copy.mInstanceTracker.IsChanged());
    EXPECT_EQ(copy.mInstanceTracker.GetOwner(), nullptr);

    NamedHandle named = MakeNamedHandle(object);
    EXPECT_EQ(named.Get(), object.Get());
    EXPECT_EQ(named.GetScopedName(), ScopedName(Symbol("/Levels/Dock/"), Symbol("Crate"), 13));
    EXPECT_EQ(MakeNamedHandle(SmartPtr<Object>()).mIndex, -1);
}

TEST(Object, SerializeObjectScopeAndInstance) {
    SmartPtr<Object> object;
    Door::GetTypeDesc()->Create(object, &gHeapBase);
    object->SetInstanceId(4);

    NamedValueArchive saved(kArchiveSave);
    SerializeObject(object.Get(), saved, true);
    EXPECT_EQ(saved.mScope, GetRootScope()) << "an empty scope is serialised as \"/\"";
    EXPECT_EQ(saved.mValues["Instance"], "4");

    // Inside a block of another object the instance number is not transferred.
    NamedValueArchive inBlock(kArchiveSave);
    inBlock.mBlocks.PushBack(ArchiveBlock{"", true});
    object->SerializeProperties(inBlock);
    EXPECT_TRUE(inBlock.mValues.empty());

    // Binary round trip.
    PropertyDataArray bytes;
    ByteArrayWriter writer;
    writer.Begin(bytes);
    SerializeObject(object.Get(), writer, true);
    writer.End();
    EXPECT_EQ(bytes.Size(), 4u);
    SmartPtr<Object> other;
    Door::GetTypeDesc()->Create(other, &gHeapBase);
    other->SetScope(Symbol("/Here/"));
    ByteArrayReader reader;
    reader.SetBuffer(bytes);
    SerializeObject(other.Get(), reader, true);
    EXPECT_EQ(reader.mScope, Symbol("/Here/"));
    EXPECT_EQ(other->GetInstanceId(), 4);
}

TEST(ObjectType, AncestorIteratorSkipsDetachedTypes) {
    ObjectType named(Symbol("MyDoor"), Door::GetTypeDesc());
    ObjectType detached(Symbol("Detached"), &named);
    ObjectType leaf(Symbol("Leaf"), &detached);
    detached.mOptions |= ObjectType::kOptionDetached;
    TypeAncestorIterator it;
    ASSERT_TRUE(it.Next(&leaf));
    EXPECT_EQ(it.mName, Symbol("Leaf"));
    ASSERT_TRUE(it.Next(nullptr));
    EXPECT_EQ(it.mType, &named);
    ASSERT_TRUE(it.Next(nullptr));
    EXPECT_EQ(it.mType, Door::GetTypeDesc());
    ASSERT_TRUE(it.Next(nullptr));
    EXPECT_EQ(it.mType, Object::GetTypeDesc());
    EXPECT_FALSE(it.Next(nullptr));
}

bool gPurge = false;
bool PurgeQuery() { return gPurge; }

TEST(TempFile, DeletesOnlyWhilePurgingAndNeverReadOnlyFiles) {
    TempFolder folder;
    ASSERT_TRUE(folder.IsValid());
    auto make = [&](const char* name) {
        std::string path = folder.Path() + name;
        std::ofstream(path) << "x";
        return String(path.c_str());
    };
    String kept = make("kept.tmp"), purged = make("purged.tmp"), locked = make("locked.tmp");
    ASSERT_EQ(chmod(locked.CStr(), 0444), 0);
    TempFile::SetPurgeQuery(&PurgeQuery);
    gPurge = false;
    { TempFile holder(kept); EXPECT_TRUE(holder.GetPath().IsEmpty()); }
    gPurge = true;
    { TempFile holder(purged); EXPECT_EQ(holder.GetPath(), purged); }
    { TempFile holder(locked); }
    TempFile::SetPurgeQuery(nullptr);
    EXPECT_TRUE(Exists(kept));
    EXPECT_FALSE(Exists(purged));
    EXPECT_TRUE(Exists(locked));
    chmod(locked.CStr(), 0644);
}

}  // namespace typetest
