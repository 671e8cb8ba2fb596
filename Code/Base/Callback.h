#pragma once
// Callbacks bound to a weak handle of their target.
//
// A callback never keeps its target alive: it holds a WeakPtr to the target
// and a member-function pointer. Callers ask IsValid before calling; a target
// that was destroyed simply stops receiving calls. Callables live inside their
// holder (InlineFunctor), so storing, copying and destroying a callback makes
// no heap call.
//
//   SmartCallback0<R>          R (T::*)()
//   SmartCallback<R, A>        R (T::*)(A)
//   SmartCallback2<R, A, B>    R (T::*)(A, B)
//
// Holders and callables are not meant to be shared between threads (the
// weak counts themselves are atomic, see SmartPtr.h).
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#include "Base/SmartPtr.h"
#include "Base/Types.h"

// The bytes of a member-function pointer, for comparing callbacks of any
// signature. Sized for this build's member-function pointers (two words on the
// Itanium C++ ABI: function address or vtable offset, and this-adjustment).
struct MemberFunctionBits {
    static constexpr size_t kSize = 2 * sizeof(void*);
    unsigned char mBytes[kSize];

    bool operator==(const MemberFunctionBits& o) const { return std::memcmp(mBytes, o.mBytes, kSize) == 0; }
    bool operator!=(const MemberFunctionBits& o) const { return !(*this == o); }
    bool IsNull() const {
        for (unsigned char b : mBytes)
            if (b) return false;
        return true;
    }
};

// The object inside a holder. Destroyed in place by its holder (the storage is
// part of the holder and is never freed).
class Callable {
public:
    virtual ~Callable() = default;
    virtual bool IsValid() const = 0;
    virtual void* GetObject() const = 0;
    virtual MemberFunctionBits GetFunction() const = 0;
    // Constructs a copy of this callable at dest; nothing when dest is null.
    virtual void CloneInto(void* dest, uint32 size) const = 0;
};

// A callable of one signature.
template <class R, class... A>
class CallableOf : public Callable {
public:
    // Calls the target; does not test validity (callers call IsValid first).
    virtual R Invoke(A... args) = 0;
};

// The bound member callable: {weak target, member-function pointer}.
template <class T, class F, class R, class... A>
class BoundMemberCallable final : public CallableOf<R, A...> {
public:
    static_assert(sizeof(F) <= MemberFunctionBits::kSize, "member-function pointer larger than expected");

    BoundMemberCallable(const WeakPtr<T>& target, F function) : mTarget(target), mFunction(function) {}
    ~BoundMemberCallable() override { mTarget.Reset(); }

    bool IsValid() const override { return mTarget.IsValid() && mFunction != nullptr; }
    void* GetObject() const override { return const_cast<void*>(static_cast<const void*>(mTarget.Get())); }
    MemberFunctionBits GetFunction() const override {
        MemberFunctionBits bits = {};
        std::memcpy(bits.mBytes, &mFunction, sizeof(F));
        return bits;
    }
    void CloneInto(void* dest, uint32 size) const override {
        if (dest) ::new (dest) BoundMemberCallable(mTarget, mFunction);
    }
    R Invoke(A... args) override { return (mTarget.Get()->*mFunction)(std::forward<A>(args)...); }

private:
    WeakPtr<T> mTarget;
    F mFunction;
};

namespace CallbackDetail {

template <class F>
struct MemberClass;
template <class C, class Ret, class... P>
struct MemberClass<Ret (C::*)(P...)> {
    using Type = C;
};
template <class C, class Ret, class... P>
struct MemberClass<Ret (C::*)(P...) const> {
    using Type = C;
};
template <class C, class Ret, class... P>
struct MemberClass<Ret (C::*)(P...) noexcept> {
    using Type = C;
};
template <class C, class Ret, class... P>
struct MemberClass<Ret (C::*)(P...) const noexcept> {
    using Type = C;
};

// The target as a handle of the member function's class. A handle of a base
// class (for example an object's own WeakPtr<Object>) is accepted when the
// object really is of that class; otherwise the callback gets the null handle
// and is never valid.
template <class C, class T>
WeakPtr<C> ToClass(const WeakPtr<T>& target) {
    if constexpr (std::is_convertible_v<T*, C*>) {
        return WeakPtr<C>(target);
    } else {
        static_assert(std::is_base_of_v<T, C> && std::is_polymorphic_v<T>,
                      "the member function's class must derive from the target's class");
        C* object = dynamic_cast<C*>(target.Get());
        if (!object || static_cast<void*>(object) != static_cast<void*>(target.Get())) return WeakPtr<C>();
        return WeakPtr<C>(target.GetNode());
    }
}

}  // namespace CallbackDetail

// Holder of at most one callable, stored in place.
class InlineFunctor {
public:
    // Room for one bound member callable: virtual table pointer, weak handle
    // and member-function pointer.
    static constexpr uint32 kStorageSize = uint32(sizeof(void*) + sizeof(void*) + MemberFunctionBits::kSize);

    InlineFunctor() : mTarget(nullptr) {}
    InlineFunctor(const InlineFunctor& other) : mTarget(nullptr) { CloneFrom(other); }
    InlineFunctor& operator=(const InlineFunctor& other) {
        if (this == &other) return *this;
        DestroyOwnedObject();
        CloneFrom(other);
        return *this;
    }
    ~InlineFunctor() { DestroyOwnedObject(); }

    bool IsEmpty() const { return mTarget == nullptr; }
    // True when a callable is held and its target still lives.
    bool IsValid() const { return mTarget && mTarget->IsValid(); }
    Callable* GetCallable() const { return mTarget; }
    void* GetObject() const { return mTarget ? mTarget->GetObject() : nullptr; }

    // Destroys the held callable in place and leaves the holder empty.
    void DestroyOwnedObject() {
        if (mTarget) {
            mTarget->~Callable();
            mTarget = nullptr;
        }
    }
    void Reset() { DestroyOwnedObject(); }

protected:
    template <class C, class... Args>
    void Construct(Args&&... args) {
        static_assert(sizeof(C) <= kStorageSize, "callable does not fit the holder");
        static_assert(alignof(C) <= alignof(void*), "callable alignment");
        DestroyOwnedObject();
        mTarget = ::new (static_cast<void*>(mStorage)) C(std::forward<Args>(args)...);
    }

private:
    void CloneFrom(const InlineFunctor& other) {
        if (other.mTarget) {
            other.mTarget->CloneInto(mStorage, kStorageSize);
            mTarget = reinterpret_cast<Callable*>(mStorage);
        }
    }

    Callable* mTarget;
    alignas(void*) unsigned char mStorage[kStorageSize];
};

// Same holder or same callable; false when exactly one is empty; otherwise
// equal objects and equal member functions.
inline bool CallbacksEqual(const InlineFunctor& a, const InlineFunctor& b) {
    if (&a == &b) return true;
    Callable* ca = a.GetCallable();
    Callable* cb = b.GetCallable();
    if (ca == cb) return true;
    if (!ca || !cb) return false;
    return ca->GetObject() == cb->GetObject() && ca->GetFunction() == cb->GetFunction();
}

// Typed holders. Call() follows the calling rule: the callable is invoked only
// when it is held and valid; the result says whether it was.
template <class R>
class SmartCallback0 : public InlineFunctor {
public:
    SmartCallback0() = default;
    template <class T, class F>
    SmartCallback0(WeakPtr<T> target, F function) {
        using C = typename CallbackDetail::MemberClass<F>::Type;
        Construct<BoundMemberCallable<C, F, R>>(CallbackDetail::ToClass<C>(target), function);
    }
    template <class T, class F>
    SmartCallback0(const SmartPtr<T>& target, F function) : SmartCallback0(WeakPtr<T>(target), function) {}

    R Invoke() const { return static_cast<CallableOf<R>*>(GetCallable())->Invoke(); }
    bool Call() const {
        if (!IsValid()) return false;
        Invoke();
        return true;
    }
};

template <class R, class A>
class SmartCallback : public InlineFunctor {
public:
    SmartCallback() = default;
    template <class T, class F>
    SmartCallback(WeakPtr<T> target, F function) {
        using C = typename CallbackDetail::MemberClass<F>::Type;
        Construct<BoundMemberCallable<C, F, R, A>>(CallbackDetail::ToClass<C>(target), function);
    }
    template <class T, class F>
    SmartCallback(const SmartPtr<T>& target, F function) : SmartCallback(WeakPtr<T>(target), function) {}

    R Invoke(A a) const { return static_cast<CallableOf<R, A>*>(GetCallable())->Invoke(std::forward<A>(a)); }
    bool Call(A a) const {
        if (!IsValid()) return false;
        Invoke(std::forward<A>(a));
        return true;
    }
};

template <class R, class A, class B>
class SmartCallback2 : public InlineFunctor {
public:
    SmartCallback2() = default;
    template <class T, class F>
    SmartCallback2(WeakPtr<T> target, F function) {
        using C = typename CallbackDetail::MemberClass<F>::Type;
        Construct<BoundMemberCallable<C, F, R, A, B>>(CallbackDetail::ToClass<C>(target), function);
    }
    template <class T, class F>
    SmartCallback2(const SmartPtr<T>& target, F function) : SmartCallback2(WeakPtr<T>(target), function) {}

    R Invoke(A a, B b) const {
        return static_cast<CallableOf<R, A, B>*>(GetCallable())->Invoke(std::forward<A>(a), std::forward<B>(b));
    }
    bool Call(A a, B b) const {
        if (!IsValid()) return false;
        Invoke(std::forward<A>(a), std::forward<B>(b));
        return true;
    }
};
