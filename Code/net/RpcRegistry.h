#pragma once
// Remote calls: member functions that an object's counterpart on another
// machine may run. Each is described by an RpcDesc in the process-wide
// RpcRegistry; a call travels as the descriptor's 16-bit id followed by its
// arguments in a bit stream. Ids agree between machines because the registry
// is sorted by the owner type's registry index and then the registration
// order, not by the order modules happened to register in.
//
// Registration happens in each class's RegisterPorts, after its parent's:
//
//     RpcRegistry::Get().Register<&Door::OpenRemote>(RpcDirection::kToReplica);
//
// and is refused once the ids are assigned (the application frame does that
// after every module registered). Each call says which way it may travel;
// the receiver checks it before running anything.
#include <tuple>
#include <type_traits>
#include <vector>

#include "Base/SmartPtr.h"
#include "Base/String.h"
#include "Base/Types.h"
#include "net/BitStream.h"
#include "net/NetServices.h"
#include "types/Object.h"
#include "types/ObjectType.h"

enum class RpcDirection : uint8 {
    kToMaster,   // a replica asks its master
    kToReplica,  // the master tells its replicas
    kRelayed,    // a replica's call the master runs and passes on
};

// Identifies one member function within the process.
using RpcMemberId = const void*;

constexpr uint16 kInvalidRpcId = 0xFFFF;

template <auto Method>
RpcMemberId GetRpcMemberId() {
    static char tag;
    return &tag;
}

// Arguments travel through the Archive operation of their type.
inline void TransferRpcArgument(BitStream& s, bool& v) { s.SerializeBool(v); }
inline void TransferRpcArgument(BitStream& s, int8& v) { s.SerializeInt8(v); }
inline void TransferRpcArgument(BitStream& s, uint8& v) { s.SerializeUInt8(v); }
inline void TransferRpcArgument(BitStream& s, int16& v) { s.SerializeInt16(v); }
inline void TransferRpcArgument(BitStream& s, uint16& v) { s.SerializeUInt16(v); }
inline void TransferRpcArgument(BitStream& s, int32& v) { s.SerializeInt32(v); }
inline void TransferRpcArgument(BitStream& s, uint32& v) { s.SerializeUInt32(v); }
inline void TransferRpcArgument(BitStream& s, float& v) { s.SerializeFloat(v); }
inline void TransferRpcArgument(BitStream& s, String& v) { s.SerializeString(v); }
inline void TransferRpcArgument(BitStream& s, Symbol& v) { s.SerializeSymbol(v); }
inline void TransferRpcArgument(BitStream& s, WeakPtr<Object>& v) { s.SerializeWeakPtr(v, nullptr); }

// One argument, announced as a member of its own so that a call sent with a
// change mask (only some arguments present) reads back in step.
template <class T>
void TransferRpcMember(BitStream& stream, T& value) {
    stream.SetChangeTracker(nullptr);
    TransferRpcArgument(stream, value);
}

// Writes a call's arguments the way the descriptor reads them.
template <class... Args>
void WriteRpcArguments(BitStream& stream, Args... args) {
    (TransferRpcMember(stream, args), ...);
}

// The class of a member function pointer.
template <class M>
struct RpcMemberClass;
template <class C, class... Args>
struct RpcMemberClass<void (C::*)(Args...)> {
    using Type = C;
};

class RpcDesc {
public:
    RpcDesc(ObjectType* owner, RpcMemberId member, int32 sortKey, RpcDirection direction)
        : mOwner(owner), mMember(member), mSortKey(sortKey), mDirection(direction) {}
    virtual ~RpcDesc() = default;
    RpcDesc(const RpcDesc&) = delete;
    RpcDesc& operator=(const RpcDesc&) = delete;

    // Keeps the target only when it is of the owner type or derives from it.
    virtual void SetTarget(const SmartPtr<Object>& target);
    // Reads the arguments, runs the member function on the target (when
    // there is one and the arguments were read whole), releases the target.
    // True when the function ran.
    virtual bool Invoke(BitStream& stream) = 0;
    virtual bool Matches(RpcMemberId member) const { return member == mMember; }
    virtual int32 GetSortKey() const { return mSortKey; }
    virtual void SetId(uint16 id) { mId = id; }

    ObjectType* GetOwner() const { return mOwner; }
    RpcDirection GetDirection() const { return mDirection; }
    uint16 GetId() const { return mId; }

protected:
    ObjectType* mOwner;
    SmartPtr<Object> mTarget;
    RpcMemberId mMember;
    int32 mSortKey;
    RpcDirection mDirection;
    uint16 mId = kInvalidRpcId;
};

template <class C, class... Args>
class RpcMethodDesc : public RpcDesc {
public:
    using Method = void (C::*)(Args...);
    RpcMethodDesc(Method method, RpcMemberId member, int32 sortKey, RpcDirection direction)
        : RpcDesc(C::GetTypeDesc(), member, sortKey, direction), mMethod(method) {}

    bool Invoke(BitStream& stream) override {
        std::tuple<std::decay_t<Args>...> values{};
        std::apply([&](auto&... v) { (TransferRpcMember(stream, v), ...); }, values);
        SmartPtr<Object> target;
        target.Swap(mTarget);
        if (!target || stream.HasFailed()) return false;
        C* object = static_cast<C*>(target.Get());
        std::apply([&](auto&... v) { (object->*mMethod)(v...); }, values);
        return true;
    }

private:
    Method mMethod;
};

class RpcRegistry : public RemoteCallRegistry {
public:
    static RpcRegistry& Get();

    // ---- RemoteCallRegistry ----
    void NumberDescriptors() override { AssignIds(); }
    void Shutdown() override { Clear(); }
    bool IsNumbered() const override { return mNumbered; }

    // Registers a member function of a class (once; a repeat does nothing).
    // False when refused: the ids are already assigned.
    template <auto Method>
    bool Register(RpcDirection direction) {
        return RegisterMethod(Method, GetRpcMemberId<Method>(), direction);
    }
    template <auto Method>
    uint16 FindId() const {
        return FindIdOf(OwnerOf(Method), GetRpcMemberId<Method>());
    }

    void AssignIds();
    uint16 FindIdOf(const ObjectType* owner, RpcMemberId member) const;
    // Runs call id on the target with the stream's arguments; ignores an
    // unknown id and a null target. True when the function ran.
    bool Invoke(uint16 id, const SmartPtr<Object>& target, BitStream& stream);
    const RpcDesc* GetDesc(uint16 id) const { return id < mDescs.size() ? mDescs[id] : nullptr; }
    uint32 GetCount() const { return uint32(mDescs.size()); }
    void Clear();
    ~RpcRegistry() override;

private:
    template <class C, class... Args>
    static ObjectType* OwnerOf(void (C::*)(Args...)) {
        return C::GetTypeDesc();
    }
    template <class C, class... Args>
    bool RegisterMethod(void (C::*method)(Args...), RpcMemberId member, RpcDirection direction) {
        if (!CanRegister(member)) return mNumbered ? false : true;
        Add(new RpcMethodDesc<C, Args...>(method, member, mCounter++, direction));
        return true;
    }
    bool CanRegister(RpcMemberId member) const;
    void Add(RpcDesc* desc);

    std::vector<RpcDesc*> mDescs;
    int32 mCounter = 0;
    bool mNumbered = false;
};
