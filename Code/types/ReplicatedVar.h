#pragma once
// ReplicatedVar<H>: a replicated member {value; change tracker; change
// callback; notify flag}. The tracker's bit 0 means "changed"; its other bits
// hold the address of the owner's 16-bit dirty flag (0: attached to none).
// Assigning a value marks the tracker changed, sets the owner's dirty flag to
// 1, swaps the value in and, when notify is set, calls the change callback
// with the new and the old value while IsChangeCallbackRunning() is true.
// Main thread only.
#include <utility>

#include "Base/Callback.h"
#include "Base/Types.h"

namespace ReplicatedVarDetail {
extern bool gChangeCallbackRunning;
}

// True while a replicated member's change callback runs.
inline bool IsChangeCallbackRunning() { return ReplicatedVarDetail::gChangeCallbackRunning; }

template <class H>
class ReplicatedVar {
public:
    // callback(new value, old value)
    using ChangeCallback = SmartCallback2<void, const H&, const H&>;

    ReplicatedVar() : mValue(), mTracker(0), mNotify(false) {}
    explicit ReplicatedVar(const H& value) : mValue(value), mTracker(0), mNotify(false) {}
    // Copies the value and the change callback; the copy is marked changed and
    // attached to no owner flag.
    ReplicatedVar(const ReplicatedVar& other)
        : mValue(other.mValue), mTracker(1), mOnChange(other.mOnChange), mNotify(other.mNotify) {}

    ReplicatedVar& operator=(const ReplicatedVar& other) {
        if (this != &other) *this = other.mValue;
        return *this;
    }
    ReplicatedVar& operator=(const H& value) {
        mTracker |= 1;
        if (uint16* flag = GetOwnerFlag()) *flag = 1;
        H old(value);
        std::swap(mValue, old);
        if (mNotify && mOnChange.IsValid()) {
            bool outer = ReplicatedVarDetail::gChangeCallbackRunning;
            ReplicatedVarDetail::gChangeCallbackRunning = true;
            static_cast<CallableOf<void, const H&, const H&>*>(mOnChange.GetCallable())->Invoke(mValue, old);
            ReplicatedVarDetail::gChangeCallbackRunning = outer;
        }
        return *this;
    }

    // Binds the change callback {owner, function}; the value and the tracker
    // are not touched.
    template <class T, class F>
    void SetChangeCallback(WeakPtr<T> owner, F function, bool notify) {
        ChangeCallback local(owner, function);
        mOnChange = local;
        mNotify = notify;
    }

    // Points the tracker at the owner's dirty flag (2-byte aligned), keeping bit 0.
    void AttachOwnerFlag(uint16* flag) { mTracker = uintptr(flag) | (mTracker & 1); }
    uint16* GetOwnerFlag() const { return reinterpret_cast<uint16*>(mTracker & ~uintptr(1)); }
    bool IsChanged() const { return (mTracker & 1) != 0; }
    void ClearChanged() { mTracker &= ~uintptr(1); }

    const H& Get() const { return mValue; }
    const InlineFunctor& GetChangeCallback() const { return mOnChange; }
    bool GetNotify() const { return mNotify; }

private:
    H mValue;
    uintptr mTracker;
    InlineFunctor mOnChange;
    bool mNotify;
};
