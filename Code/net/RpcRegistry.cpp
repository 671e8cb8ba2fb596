#include "net/RpcRegistry.h"

#include <algorithm>

#include "Base/Log.h"
#include "net/ChangeMask.h"

void RpcDesc::SetTarget(const SmartPtr<Object>& target) {
    if (target && target->GetType() && target->GetType()->IsA(mOwner))
        mTarget = target;
    else
        mTarget = SmartPtr<Object>();
}

RpcRegistry& RpcRegistry::Get() {
    static RpcRegistry* registry = new RpcRegistry();
    return *registry;
}

RpcRegistry::~RpcRegistry() { Clear(); }

bool RpcRegistry::CanRegister(RpcMemberId member) const {
    if (mNumbered) {
        gLogNet.Begin(kLogError) << "Remote calls: a call registered after the ids were assigned is refused\n";
        return false;
    }
    for (const RpcDesc* desc : mDescs)
        if (desc->Matches(member)) return false;
    return true;
}

void RpcRegistry::Add(RpcDesc* desc) {
    if (mDescs.empty()) mDescs.reserve(64);
    mDescs.push_back(desc);
}

void RpcRegistry::AssignIds() {
    std::stable_sort(mDescs.begin(), mDescs.end(), [](const RpcDesc* a, const RpcDesc* b) {
        const uint32 ia = uint32(a->GetOwner() ? a->GetOwner()->GetIndex() : -1);
        const uint32 ib = uint32(b->GetOwner() ? b->GetOwner()->GetIndex() : -1);
        if (ia != ib) return ia < ib;
        return uint32(a->GetSortKey()) < uint32(b->GetSortKey());
    });
    if (mDescs.size() >= kInvalidRpcId) {
        gLogNet.Begin(kLogError) << "Remote calls: more than 65534 registered; the rest cannot be called\n";
        for (size_t i = kInvalidRpcId; i < mDescs.size(); ++i) delete mDescs[i];
        mDescs.resize(kInvalidRpcId);
    }
    for (size_t i = 0; i < mDescs.size(); ++i) mDescs[i]->SetId(uint16(i));
    mNumbered = true;
}

uint16 RpcRegistry::FindIdOf(const ObjectType* owner, RpcMemberId member) const {
    for (size_t i = 0; i < mDescs.size(); ++i)
        if (mDescs[i]->GetOwner() == owner && mDescs[i]->Matches(member)) return uint16(i);
    return kInvalidRpcId;
}

bool RpcRegistry::Invoke(uint16 id, const SmartPtr<Object>& target, BitStream& stream) {
    if (!target || id == kInvalidRpcId || id >= mDescs.size()) return false;
    RpcDesc* desc = mDescs[id];
    desc->SetTarget(target);
    return desc->Invoke(stream);
}

void RpcRegistry::Clear() {
    for (RpcDesc* desc : mDescs) delete desc;
    mDescs.clear();
    mDescs.shrink_to_fit();
    mCounter = 0;
    mNumbered = false;
}
