#pragma once
// RegistryLock: the one process-wide re-entrant lock shared by the type
// registry, the resource manager and the archives, together with three stacks
// that say what the holder is doing:
//
//   contexts          {type, scope} whose property text is being read or
//                     written; gives relative names their default scope
//                     (32 entries inside the object, then a heap block)
//   loading suspended top 1: a reference resolved now does not start loading
//                     its resource (8 inside; the bottom element starts as 1
//                     and is set to 0 by the application start)
//   eager             top 1: the load now running was asked for eagerly
//                     (8 inside; the bottom element is 0)
//
// Every push enters the critical section and every pop leaves it, so the
// stacks are only changed by the thread that holds the lock, and nested
// pushes nest the lock. The tops of the two flag stacks may be read without
// the lock by the thread that loads.
//
// Before Create and after Destroy there is no critical section: pushes and
// pops then only change the stacks (start-up and tests run single-threaded).
// A pop without a matching push, and a pop of a flag stack's bottom element,
// are refused with an error in the log instead of corrupting the stacks.
#include "Base/InlineArray.h"
#include "Base/Symbol.h"
#include "Base/Thread.h"
#include "Base/Types.h"

class ObjectType;

struct RegistryContext {
    ObjectType* mType;
    Symbol mScope;
};

class RegistryLock {
public:
    static constexpr uint32 kInlineContexts = 32;
    static constexpr uint32 kInlineFlags = 8;

    RegistryLock();
    ~RegistryLock();
    RegistryLock(const RegistryLock&) = delete;
    RegistryLock& operator=(const RegistryLock&) = delete;

    // The process-wide instance (constructed on first use, which static
    // initialisers may cause; destroyed at exit).
    static RegistryLock& Get();

    // Makes the critical section (registry initialisation) / releases it
    // (registry shutdown).
    void Create();
    void Destroy();
    bool IsCreated() const { return mSection.IsValid(); }

    // Enters the section, then pushes {type, scope}.
    void Enter(ObjectType* type, Symbol scope);
    // Pops the top context, then leaves the section.
    void Leave();
    bool IsEmpty() const { return mContexts.IsEmpty(); }
    // The innermost context; {null, empty} when none is pushed.
    RegistryContext Top() const;
    uint32 GetContextDepth() const { return uint32(mContexts.Size()); }
    // True when the type is on the context stack (cycle guard of resolution).
    bool IsOnStack(const ObjectType* type) const;

    void PushLoadingSuspended(bool suspended);
    void PopLoadingSuspended();
    // Replaces the bottom element (the application start passes false).
    void SetLoadingSuspendedBase(bool suspended);
    bool IsLoadingSuspended() const { return mLoadingSuspended.Back() != 0; }
    uint32 GetLoadingSuspendedDepth() const { return uint32(mLoadingSuspended.Size()); }

    void PushEager(bool eager);
    void PopEager();
    bool IsEager() const { return mEager.Back() != 0; }
    uint32 GetEagerDepth() const { return uint32(mEager.Size()); }

    // Restores the static-construction state of the stacks (tests); the
    // critical section is left as it is.
    void ResetStacksForTesting();

private:
    void EnterSection();
    void LeaveSection();

    CriticalSection mSection;
    uint32 mHeld = 0;
    InlineArray<RegistryContext, kInlineContexts, BaseHeap> mContexts;
    InlineArray<uint8, kInlineFlags, BaseHeap> mLoadingSuspended;
    InlineArray<uint8, kInlineFlags, BaseHeap> mEager;
};

// Enter/Leave for the life of a scope.
class RegistryLockScope {
public:
    RegistryLockScope(ObjectType* type, Symbol scope) { RegistryLock::Get().Enter(type, scope); }
    ~RegistryLockScope() { RegistryLock::Get().Leave(); }
    RegistryLockScope(const RegistryLockScope&) = delete;
    RegistryLockScope& operator=(const RegistryLockScope&) = delete;
};

// PushLoadingSuspended(true) / PopLoadingSuspended for the life of a scope.
class LoadingSuspendedScope {
public:
    LoadingSuspendedScope() { RegistryLock::Get().PushLoadingSuspended(true); }
    ~LoadingSuspendedScope() { RegistryLock::Get().PopLoadingSuspended(); }
    LoadingSuspendedScope(const LoadingSuspendedScope&) = delete;
    LoadingSuspendedScope& operator=(const LoadingSuspendedScope&) = delete;
};
