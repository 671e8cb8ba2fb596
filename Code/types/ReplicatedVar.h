#pragma once
// Replicated members: members sent from the master to the replicas of an
// object carry a ChangeTracker (types/ChangeTracker.h) that remembers whether
// the member changed since it was last sent and where to report the change.
// Assigning through a wrapper marks the tracker only when the value really
// differs; network streams read the tracker before each member
// (Archive::SetChangeTracker) and send only changed members.
//
//   ReplicatedVector      Vector; x, y, z compared with a relative tolerance
//   ReplicatedQuaternion  Quaternion; compared by squared distance
//   ReplicatedPtr         weak handle, compared by control block
//   ReplicatedVar<H>      value plus a change callback (new, old) and a
//                         notify flag
//   TrackedValue<T>       plain value (instance numbers, flags)
//
// gInChangeCallback is true while a change callback runs (its previous value
// is restored afterwards, so nested notifications restore correctly).
// Everything here runs on the thread that owns the object.
#include <type_traits>
#include <utility>

#include "Base/Callback.h"
#include "Base/Math/Quaternion.h"
#include "Base/Math/Vector.h"
#include "Base/SmartPtr.h"
#include "Base/Types.h"
#include "types/ChangeTracker.h"

class Archive;
class Object;

extern bool gInChangeCallback;

// True while a replicated member's change callback runs.
inline bool IsChangeCallbackRunning() { return gInChangeCallback; }

// Sets gInChangeCallback for the life of the scope (or clears it, for a call
// that must not count as a notification) and restores the previous value.
class ChangeCallbackScope {
public:
    explicit ChangeCallbackScope(bool running = true) : mOuter(gInChangeCallback) { gInChangeCallback = running; }
    ~ChangeCallbackScope() { gInChangeCallback = mOuter; }
    ChangeCallbackScope(const ChangeCallbackScope&) = delete;
    ChangeCallbackScope& operator=(const ChangeCallbackScope&) = delete;

private:
    bool mOuter;
};

namespace ReplicatedDetail {

template <class H, class = void>
struct IsHandle : std::false_type {};
template <class H>
struct IsHandle<H, std::void_t<decltype(std::declval<const H&>().GetNode())>> : std::true_type {};

template <class H, class = void>
struct HasEquality : std::false_type {};
template <class H>
struct HasEquality<H, std::void_t<decltype(std::declval<const H&>() == std::declval<const H&>())>> : std::true_type {};

// Handles are the same when they use the same control block (two handles of
// dead objects are not); other values by ==; values without == never are.
template <class H>
bool SameValue(const H& a, const H& b) {
    if constexpr (IsHandle<H>::value)
        return a.GetNode() == b.GetNode();
    else if constexpr (HasEquality<H>::value)
        return bool(a == b);
    else
        return false;
}

}  // namespace ReplicatedDetail

// ---- ReplicatedVector ------------------------------------------------------

class ReplicatedVector {
public:
    ReplicatedVector() = default;
    explicit ReplicatedVector(const Vector& value) : mValue(value) {}

    // Nothing when x, y and z each lie within max(|old|, |new|, 1) * 1e-6 of
    // the old value (w is not compared); otherwise all four components are
    // copied and the tracker is marked. Returns whether it changed.
    bool Set(const Vector& value);
    const Vector& Get() const { return mValue; }

    Vector mValue;
    ChangeTracker mTracker;
};

// ---- ReplicatedQuaternion --------------------------------------------------

class ReplicatedQuaternion {
public:
    ReplicatedQuaternion() = default;
    explicit ReplicatedQuaternion(const Quaternion& value) : mValue(value) {}

    // Nothing when the sum of the squared differences of the four components
    // is at most 1e-12; otherwise copies and marks. Returns whether it changed.
    bool Set(const Quaternion& value);
    const Quaternion& Get() const { return mValue; }

    Quaternion mValue;
    ChangeTracker mTracker;
};

// ---- ReplicatedPtr -----------------------------------------------------------

class ReplicatedPtr {
public:
    ReplicatedPtr() = default;
    explicit ReplicatedPtr(const WeakPtr<Object>& handle) : mHandle(handle) {}

    // Nothing when both use the same control block; otherwise marks the
    // tracker and moves the weak reference to the new block.
    void Assign(const WeakPtr<Object>& handle);
    // Nothing when the held block holds no live object; otherwise marks the
    // tracker and holds the null handle.
    void Reset();
    Object* Get() const { return mHandle.Get(); }
    const WeakPtr<Object>& GetHandle() const { return mHandle; }

    WeakPtr<Object> mHandle;
    ChangeTracker mTracker;
};

// ---- TrackedValue ------------------------------------------------------------

template <class T>
class TrackedValue {
public:
    TrackedValue() : mValue() {}
    explicit TrackedValue(const T& value) : mValue(value) {}

    // Stores the value and marks the tracker when it differs.
    bool Set(const T& value) {
        if (mValue == value) return false;
        mValue = value;
        mTracker.MarkChanged();
        return true;
    }
    const T& Get() const { return mValue; }
    operator const T&() const { return mValue; }

    T mValue;
    ChangeTracker mTracker;
};

using TrackedInt32 = TrackedValue<int32>;
using TrackedBool = TrackedValue<bool>;

// ---- ReplicatedVar ---------------------------------------------------------

// ReplicatedVar<H>: a replicated member {value; tracker; change callback;
// notify flag}. A member starts unchanged and attached to no owner word; its
// copy starts changed and attached to none (the callback is cloned).
// Assigning a different value marks the tracker, stores the value and, when
// notify is set and the callback's target lives, calls the callback with the
// new and the old value while gInChangeCallback is set.
template <class H>
class ReplicatedVar {
public:
    // callback(new value, old value)
    using ChangeCallback = SmartCallback2<void, const H&, const H&>;

    ReplicatedVar() : mValue(), mNotify(false) { mTracker.ClearChanged(); }
    explicit ReplicatedVar(const H& value) : mValue(value), mNotify(false) { mTracker.ClearChanged(); }
    ReplicatedVar(const ReplicatedVar& other) : mValue(other.mValue), mOnChange(other.mOnChange), mNotify(other.mNotify) {}

    ReplicatedVar& operator=(const ReplicatedVar& other) {
        if (this != &other) *this = other.mValue;
        return *this;
    }
    ReplicatedVar& operator=(const H& value) {
        if (!ReplicatedDetail::SameValue(mValue, value)) Store(value);
        return *this;
    }

    // Handle members: nothing when the control block is the same.
    template <class P>
    void AssignPtr(const P& handle) {
        H value(handle);
        if (!ReplicatedDetail::SameValue(mValue, value)) Store(value);
    }
    // Without comparing: marks, holds the null handle, notifies when the
    // callback is bound.
    void ResetPtr() { Store(H()); }
    // Nothing when equal; otherwise stores, marks and notifies.
    void AssignBool(bool value) {
        static_assert(std::is_same_v<H, bool>, "AssignBool is for bool members");
        if (mValue != value) Store(value);
    }

    // Binds the change callback {owner, member function (new, old)}; the
    // value and the tracker are not touched.
    template <class T, class F>
    void SetChangeCallback(WeakPtr<T> owner, F function, bool notify) {
        ChangeCallback local(owner, function);
        mOnChange = local;
        mNotify = notify;
    }
    void SetNotify(bool notify) { mNotify = notify; }

    // Calls the callback (new, old) with gInChangeCallback set, when bound.
    void Notify(const H& newValue, const H& oldValue) const {
        if (!mOnChange.IsValid()) return;
        ChangeCallbackScope scope;
        static_cast<CallableOf<void, const H&, const H&>*>(mOnChange.GetCallable())->Invoke(newValue, oldValue);
    }

    // Points the tracker at the owner's changed word (2-byte aligned).
    void AttachOwnerFlag(uint16* flag) { mTracker.SetOwner(flag); }
    uint16* GetOwnerFlag() const { return mTracker.GetOwner(); }
    bool IsChanged() const { return mTracker.IsChanged(); }
    void ClearChanged() { mTracker.ClearChanged(); }

    const H& Get() const { return mValue; }
    const InlineFunctor& GetChangeCallback() const { return mOnChange; }
    bool GetNotify() const { return mNotify; }

    H mValue;
    ChangeTracker mTracker;
    InlineFunctor mOnChange;
    bool mNotify;

private:
    // The callback is only ever called while its target lives.
    void Store(const H& value) {
        H old(value);
        std::swap(mValue, old);
        mTracker.MarkChanged();
        if (mNotify) Notify(mValue, old);
    }
};

// ---- archive operators -------------------------------------------------------

// The value as uint32 / bool. Loading with mLoadClearsChanges clears the
// changed bit; loading without it marks the tracker when the archive has a
// value; other modes transfer the value and leave the tracker alone.
Archive& SerializeTrackedInt32(Archive& archive, int32& value, ChangeTracker& tracker);
Archive& SerializeReplicatedBool(Archive& archive, bool& value, ChangeTracker& tracker);
inline Archive& SerializeTrackedInt32(Archive& archive, TrackedInt32& member) {
    return SerializeTrackedInt32(archive, member.mValue, member.mTracker);
}
inline Archive& SerializeReplicatedBool(Archive& archive, TrackedBool& member) {
    return SerializeReplicatedBool(archive, member.mValue, member.mTracker);
}

// A bool member with a change callback: saving and other modes name the
// tracker, then the bool; loading reads into a copy and, when the archive had
// a value, assigns it through AssignBool and calls the callback (new, old).
Archive& SerializeReplicatedBoolNotify(Archive& archive, ReplicatedVar<bool>& member);

// Network streams that encode vectors and rotations specially implement this
// interface; the tracked vector operators swap their parameters in for one
// value and back afterwards.
class TrackedEncodingTarget {
public:
    virtual ~TrackedEncodingTarget() = default;
    // Exchanges the stream's encoding mode and id with the given ones.
    virtual void SwapTrackedEncoding(int32& mode, int32& id) = 0;
};

// The tracker named (Archive::SetChangeTracker), then x, y, z (vector) or
// x, y, z, w (rotation) as floats. Loading stores a delivered value and
// treats the tracker as SerializeTrackedInt32 does.
Archive& SerializeTrackedVector(Archive& archive, ReplicatedVector& member, int32 mode, int32 id);
Archive& SerializeTrackedRotation(Archive& archive, ReplicatedQuaternion& member, int32 mode, int32 id);
