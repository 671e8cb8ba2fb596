#include "types/RegistryLock.h"

#include "Base/Log.h"

RegistryLock::RegistryLock() {
    mLoadingSuspended.PushBack(1);
    mEager.PushBack(0);
}

RegistryLock::~RegistryLock() = default;

RegistryLock& RegistryLock::Get() {
    static RegistryLock sLock;
    return sLock;
}

void RegistryLock::Create() {
    if (!mSection.IsValid()) mSection = CriticalSection(-1);
}

void RegistryLock::Destroy() {
    mSection = CriticalSection();
    mHeld = 0;
}

// mHeld counts the enters of the section still to be left by the holding
// thread (changed only while holding it); pushes made before Create never
// entered it, so their pops leave nothing.
void RegistryLock::EnterSection() {
    if (!mSection.IsValid()) return;
    mSection.Enter();
    ++mHeld;
}

void RegistryLock::LeaveSection() {
    if (!mSection.IsValid() || mHeld == 0) return;
    --mHeld;
    mSection.Leave();
}

void RegistryLock::Enter(ObjectType* type, Symbol scope) {
    EnterSection();
    mContexts.PushBack(RegistryContext{type, scope});
}

void RegistryLock::Leave() {
    if (mContexts.IsEmpty()) {
        gLogSys.Print(kLogError, "RegistryLock::Leave without a matching Enter");
        return;
    }
    mContexts.PopBack();
    LeaveSection();
}

RegistryContext RegistryLock::Top() const {
    if (mContexts.IsEmpty()) return RegistryContext{nullptr, Symbol()};
    return mContexts.Back();
}

bool RegistryLock::IsOnStack(const ObjectType* type) const {
    for (const RegistryContext& context : mContexts)
        if (context.mType == type) return true;
    return false;
}

void RegistryLock::PushLoadingSuspended(bool suspended) {
    EnterSection();
    mLoadingSuspended.PushBack(suspended ? 1 : 0);
}

void RegistryLock::PopLoadingSuspended() {
    if (mLoadingSuspended.Size() <= 1) {
        gLogSys.Print(kLogError, "RegistryLock::PopLoadingSuspended without a matching push");
        return;
    }
    mLoadingSuspended.PopBack();
    LeaveSection();
}

void RegistryLock::SetLoadingSuspendedBase(bool suspended) {
    EnterSection();
    mLoadingSuspended[0] = suspended ? 1 : 0;
    LeaveSection();
}

void RegistryLock::PushEager(bool eager) {
    EnterSection();
    mEager.PushBack(eager ? 1 : 0);
}

void RegistryLock::PopEager() {
    if (mEager.Size() <= 1) {
        gLogSys.Print(kLogError, "RegistryLock::PopEager without a matching push");
        return;
    }
    mEager.PopBack();
    LeaveSection();
}

void RegistryLock::ResetStacksForTesting() {
    mContexts.Clear();
    mLoadingSuspended.Clear();
    mEager.Clear();
    mLoadingSuspended.PushBack(1);
    mEager.PushBack(0);
}
