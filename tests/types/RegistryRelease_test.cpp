// The registry gives its memory back once it is shut down and its stores are
// released, and starts again from nothing: repeated start/stop cycles do not
// grow the allocator's live blocks.
#include <gtest/gtest.h>

#include "Base/Memory.h"
#include "types/Archive.h"
#include "types/ObjectTypeRegistry.h"
#include "types/PropertyDecl.h"
#include "types/TypeDecl.h"
#include "types/TypeList.h"

namespace releasetest {

class Part : public Object {
    NS_DECLARE_CLASS(Part, Object)
    int32 mSize = 7;
    void SerializeProperties(Archive& archive) override {
        Object::SerializeProperties(archive);
        PropertyDecl decl = PropertyDecl::Member("mSize", "Size");
        archive.SetPropertyName(&decl);
        archive.SerializeInt32(mSize);
    }
};

}  // namespace releasetest

NS_IMPLEMENT_CLASS(releasetest::Part, Object, "/NE/Types/ReleaseTest/")

namespace {

using releasetest::Part;

ObjectTypeRegistry& Reg() { return ObjectTypeRegistry::Get(); }

// Registers the two classes and starts the registry.
void Start() {
    TypeList list;
    list.AddType(Object::GetTypeDesc());
    list.AddType(Part::GetTypeDesc());
    Reg().RegisterTypes(list);
    list.Release();
    Reg().Init();
}

// Starts the registry with the two classes, makes named types in two
// packages and an instance, then stops it.
void Cycle() {
    Start();
    ASSERT_TRUE(Reg().IsInitialised());
    EXPECT_FALSE(Reg().ReleaseStores());  // refused while running

    ObjectType* first = Reg().FindOrCreateType(String("/Game/Parts/Bolt"), Part::GetTypeDesc(), 0, 0, true);
    ObjectType* second = Reg().FindOrCreateType(String("/Game/Other/Nut"), Part::GetTypeDesc(), 0, 0, true);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    {
        SmartPtr<Object> object = Registry::Create(String("/Game/Parts/Bolt"));
        ASSERT_TRUE(object.IsValid());
        EXPECT_EQ(ObjectCast<Part>(object.Get())->mSize, 7);
    }

    Reg().Shutdown();
    EXPECT_TRUE(Reg().ReleaseStores());
    EXPECT_EQ(Reg().GetTypeCount(), 0u);
}

TEST(RegistryRelease, RepeatedCyclesLeaveNothingBehind) {
    Cycle();  // first use: interned names, heap list entries
    MemStats before{};
    MemGetStats(nullptr, &before);
    for (int i = 0; i < 3; ++i) Cycle();
    MemStats after{};
    MemGetStats(nullptr, &after);
    EXPECT_EQ(after.liveBlocks, before.liveBlocks);
    EXPECT_EQ(after.bytesInUse, before.bytesInUse);
}

TEST(RegistryRelease, ReleasedRegistryStartsFromEmptyStores) {
    Cycle();
    // After the release the named types are gone; the classes come back with
    // their defaults at the next start.
    Start();
    EXPECT_EQ(Reg().FindType(String("/Game/Parts/Bolt")), nullptr);
    EXPECT_EQ(Reg().FindClass(Symbol("Part")), Part::GetTypeDesc());
    SmartPtr<Object> object = Registry::Create(String("/NE/Types/ReleaseTest/Part"));
    ASSERT_TRUE(object.IsValid());
    EXPECT_EQ(ObjectCast<Part>(object.Get())->mSize, 7);
    object.Reset();
    Reg().Shutdown();
    EXPECT_TRUE(Reg().ReleaseStores());
}

}  // namespace
