#include <gtest/gtest.h>

#include <vector>

#include "net/RpcRegistry.h"
#include "types/ObjectTypeRegistry.h"
#include "types/TypeDecl.h"
#include "types/TypeList.h"

namespace rpctest {

class Door : public Object {
    NS_DECLARE_CLASS(Door, Object)
public:
    void Open(int32 speed, bool loud) {
        mSpeed = speed;
        mLoud = loud;
        ++mCalls;
    }
    void Close() { ++mCalls; }
    int32 mSpeed = 0;
    bool mLoud = false;
    int mCalls = 0;
};

class SlidingDoor : public Door {
    NS_DECLARE_CLASS(SlidingDoor, Door)
};

class Lamp : public Object {
    NS_DECLARE_CLASS(Lamp, Object)
public:
    void Dim(float level, String reason) {
        mLevel = level;
        mReason = reason;
    }
    float mLevel = 1.0f;
    String mReason;
};

}  // namespace rpctest

NS_IMPLEMENT_CLASS(rpctest::Door, Object, "/NE/Types/Test/")
NS_IMPLEMENT_CLASS(rpctest::SlidingDoor, rpctest::Door, "/NE/Types/Test/")
NS_IMPLEMENT_CLASS(rpctest::Lamp, Object, "/NE/Types/Test/")

namespace rpctest {

// A registry of its own per test, and the types registered so they have
// registry indices.
class Rpc : public ::testing::Test {
protected:
    void SetUp() override {
        TypeList list;
        list.AddType(Object::GetTypeDesc());
        list.AddType(Door::GetTypeDesc());
        list.AddType(SlidingDoor::GetTypeDesc());
        list.AddType(Lamp::GetTypeDesc());
        ObjectTypeRegistry& registry = ObjectTypeRegistry::Get();
        registry.RegisterTypes(list);
        list.Release();
        registry.Init();
    }
    void TearDown() override {
        mCalls.Clear();
        ObjectTypeRegistry::Get().Shutdown();
    }
    void RegisterAll(bool lampFirst) {
        if (lampFirst) mCalls.Register<&Lamp::Dim>(RpcDirection::kToReplica);
        mCalls.Register<&Door::Open>(RpcDirection::kToMaster);
        mCalls.Register<&Door::Close>(RpcDirection::kRelayed);
        if (!lampFirst) mCalls.Register<&Lamp::Dim>(RpcDirection::kToReplica);
        mCalls.AssignIds();
    }
    RpcRegistry mCalls;
};

TEST_F(Rpc, IdsAreDenseAndIndependentOfRegistrationOrder) {
    RegisterAll(false);
    const std::vector<uint16> first{mCalls.FindId<&Door::Open>(), mCalls.FindId<&Door::Close>(), mCalls.FindId<&Lamp::Dim>()};
    mCalls.Clear();
    RegisterAll(true);
    const std::vector<uint16> second{mCalls.FindId<&Door::Open>(), mCalls.FindId<&Door::Close>(), mCalls.FindId<&Lamp::Dim>()};
    EXPECT_EQ(first, second);
    std::vector<uint16> sorted = first;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<uint16>{0, 1, 2}));
    // Door's calls keep their registration order.
    EXPECT_LT(mCalls.FindId<&Door::Open>(), mCalls.FindId<&Door::Close>());
    EXPECT_EQ(mCalls.GetDesc(mCalls.FindId<&Door::Close>())->GetDirection(), RpcDirection::kRelayed);
}

TEST_F(Rpc, RepeatsAreOneAndLateRegistrationsAreRefused) {
    EXPECT_TRUE(mCalls.Register<&Door::Open>(RpcDirection::kToMaster));
    EXPECT_TRUE(mCalls.Register<&Door::Open>(RpcDirection::kToMaster));
    EXPECT_EQ(mCalls.GetCount(), 1u);
    mCalls.NumberDescriptors();
    EXPECT_TRUE(mCalls.IsNumbered());
    EXPECT_FALSE(mCalls.Register<&Lamp::Dim>(RpcDirection::kToReplica));
    EXPECT_EQ(mCalls.FindId<&Lamp::Dim>(), kInvalidRpcId);
    mCalls.Shutdown();
    EXPECT_FALSE(mCalls.IsNumbered());
    EXPECT_EQ(mCalls.GetCount(), 0u);
    mCalls.Register<&Lamp::Dim>(RpcDirection::kToReplica);
    EXPECT_EQ(mCalls.GetDesc(0)->GetSortKey(), 0);  // the counter restarted
}

TEST_F(Rpc, InvokeReadsTheArgumentsAndRunsOnMatchingTargets) {
    RegisterAll(false);
    SmartPtr<Object> door = NewObject<SlidingDoor>(SlidingDoor::GetTypeDesc());
    SmartPtr<Object> lamp = NewObject<Lamp>(Lamp::GetTypeDesc());

    BitWriter writer;
    WriteRpcArguments(writer, int32(7), true);
    WriteRpcArguments(writer, 0.25f, String("dusk"));
    const auto& bytes = writer.GetBuffer();

    BitReader reader;
    reader.SetSource(bytes.Data(), uint32(bytes.Size()));
    EXPECT_TRUE(mCalls.Invoke(mCalls.FindId<&Door::Open>(), door, reader));
    EXPECT_TRUE(mCalls.Invoke(mCalls.FindId<&Lamp::Dim>(), lamp, reader));
    const SlidingDoor* d = static_cast<SlidingDoor*>(door.Get());
    EXPECT_EQ(d->mSpeed, 7);
    EXPECT_TRUE(d->mLoud);
    EXPECT_FLOAT_EQ(static_cast<Lamp*>(lamp.Get())->mLevel, 0.25f);
    EXPECT_STREQ(static_cast<Lamp*>(lamp.Get())->mReason.CStr(), "dusk");

    // A target of another class, a null target, an unknown id, and
    // arguments cut short: nothing runs.
    reader.SetSource(bytes.Data(), uint32(bytes.Size()));
    EXPECT_FALSE(mCalls.Invoke(mCalls.FindId<&Door::Open>(), lamp, reader));
    EXPECT_FALSE(mCalls.Invoke(mCalls.FindId<&Door::Close>(), SmartPtr<Object>(), reader));
    EXPECT_FALSE(mCalls.Invoke(kInvalidRpcId, door, reader));
    EXPECT_FALSE(mCalls.Invoke(99, door, reader));
    BitReader shortArgs;
    shortArgs.SetSource(bytes.Data(), 2);
    EXPECT_FALSE(mCalls.Invoke(mCalls.FindId<&Door::Open>(), door, shortArgs));
    EXPECT_EQ(d->mCalls, 1);
}

}  // namespace rpctest
