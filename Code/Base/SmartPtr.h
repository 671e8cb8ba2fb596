#pragma once
// Strong and weak handles over one shared control block per object.
//
// SmartPtr<T> keeps its object alive; WeakPtr<T> keeps only the control block
// alive and reads null once the object has been destroyed. Every handle holds
// exactly one pointer, to a SmartPtrNode taken from one process-wide pool. A
// handle is never a null pointer: "no object" is the shared static null node,
// on which null handles count like any other handle.
//
// Node layout: {object pointer, weak count, strong count}. The two 32-bit
// counts share one 64-bit word (weak count in the low half, strong count in the
// high half, which is also their order in memory), so that the decision "both
// counts reached zero, give the node back" is one atomic operation.
//
// Threads: counts change with atomic operations and the node pool is locked,
// so handles may be created, copied and released on any thread, including
// several handles to the same object at once. A single handle variable must
// not be written by one thread while another reads it. A weak handle's Get()
// read on one thread while another thread drops the last strong handle may see
// the object go away; WeakPtr::Lock() is the safe way to use the object from
// a weak handle: it yields a strong handle that keeps it alive, or null.
//
// Destruction at the last strong release: the node's object pointer is
// cleared first (so weak handles read null from then on, also while the
// destructor runs); then the object is destroyed and its memory given back
// with MemFree and no heap named ("Internal" counters). Objects handed to a
// SmartPtr must therefore come from the engine allocator on a heap counted on
// "Internal" (MakeSmart below, NewObject in types/Object.h, or a class
// operator new that does so).
#include <ext/atomicity.h>
#include <new>
#include <type_traits>
#include <utility>

#include "Base/Memory.h"
#include "Base/Types.h"

struct SmartPtrNode {
    static constexpr uint64 kWeakOne = 1;
    static constexpr uint64 kStrongOne = uint64(1) << 32;
    static constexpr uint64 kFreeCounts = uint64(0xFFFFFFFFu) << 32;  // strong -1, weak 0

    // While a node has strong handles, they together own one extra weak unit
    // in the stored weak half (not reported by GetWeakCount). It keeps the
    // node from being given back by a weak release on another thread while the
    // last strong release is still taking the object out.
    void* mObject;  // the object; null when none or destroyed; next free node while free
    uint64 mCounts; // low 32 bits: weak count (+1, see above); high 32 bits: strong count (-1: free)

    int32 GetStrongCount() const { return int32(uint32(Load() >> 32)); }
    int32 GetWeakCount() const {
        uint64 c = Load();
        int32 weak = int32(uint32(c));
        return int32(uint32(c >> 32)) > 0 ? weak - 1 : weak;
    }
    bool IsFree() const { return GetStrongCount() == -1; }

    // Like the standard library's shared pointers, counts use plain arithmetic
    // until the process starts its second thread (a state that never returns).
    static bool IsSingleThreaded() { return __gnu_cxx::__is_single_threaded(); }

    uint64 Load() const { return __atomic_load_n(&mCounts, __ATOMIC_ACQUIRE); }
    void Add(uint64 amount) {
        if (IsSingleThreaded())
            mCounts += amount;
        else
            __atomic_fetch_add(&mCounts, amount, __ATOMIC_RELAXED);
    }
    // Returns the value before the subtraction.
    uint64 FetchSub(uint64 amount) {
        if (IsSingleThreaded()) {
            uint64 old = mCounts;
            mCounts = old - amount;
            return old;
        }
        return __atomic_fetch_sub(&mCounts, amount, __ATOMIC_ACQ_REL);
    }

    void AddStrong() { Add(kStrongOne); }
    // Adds one strong count only while the strong count is above zero (an
    // object still owned); false when it is 0 (last strong handle gone) or the
    // node is free. The caller must hold a weak count on the node.
    bool TryAddStrong() {
        uint64 c = Load();
        for (;;) {
            const uint32 strong = uint32(c >> 32);
            if (strong == 0 || strong == 0xFFFFFFFFu) return false;
            if (IsSingleThreaded()) {
                mCounts = c + kStrongOne;
                return true;
            }
            if (__atomic_compare_exchange_n(&mCounts, &c, c + kStrongOne, true, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE))
                return true;
        }
    }
    void AddWeak() { Add(kWeakOne); }
    // Drops one strong count of a handle on the null node (never frees it).
    void SubNullStrong() { FetchSub(kStrongOne); }
    // Drops one weak count; gives the node back when both counts are now 0.
    void ReleaseWeak() {
        if (FetchSub(kWeakOne) == kWeakOne) Free(this);
    }
    // Drops one strong count. For the last one: takes the object out of the
    // node (weak handles read null from now on), gives the node back when no
    // weak handle is left, and returns the object for destruction. Otherwise
    // returns null.
    void* ReleaseStrong() {
        if ((FetchSub(kStrongOne) >> 32) != 1) return nullptr;
        void* object = mObject;
        mObject = nullptr;
        ReleaseWeak();  // the strong handles' weak unit
        return object;
    }

    // Node pool.
    static SmartPtrNode* Alloc();          // strong count 0; caller sets object and counts
    static void Free(SmartPtrNode* node);  // back onto the free list (last freed, first reused)
    static uint32 GetUsedCount();          // carved nodes less free nodes
    static void SetPoolEmptyCallback(void (*callback)());
    // A fresh node holding object with one strong count and no weak count.
    static SmartPtrNode* New(void* object) {
        SmartPtrNode* node = Alloc();
        node->mObject = object;
        node->mCounts = kStrongOne | kWeakOne;
        return node;
    }
};
static_assert(sizeof(void*) == 8 ? sizeof(SmartPtrNode) == 16 : true, "node is pointer + two counts");

// The shared null node: no object, weak 0, strong 1 (never both 0, never pooled).
// Stored as strong 1 and weak 1 (the strong handles' unit).
extern SmartPtrNode gSmartPtrNullNode;

struct SmartPtrNodePool {
    static constexpr uint32 kNodesPerBlock = 4096;
    // Carves or un-carves nodes until the carved count equals count. Blocks
    // are never freed here.
    static void Resize(uint32 count);
    // Frees every block and resets the pool. Refuses (returns false) while any
    // node is still in use, since a live handle would then point into freed
    // memory; the process-exit cleanup relies on this.
    static bool Clear();
    static uint32 GetCarvedCount();
    static uint32 GetFreeCount();
    static uint32 GetBlockCount();
};

// Shutdown tally of live nodes. Nodes carry no type, so every node counts in
// the one group "Unknown".
struct SmartPtrReport {
    uint32 mInUse;           // live nodes: with an object plus dangling
    uint32 mGroups;          // groups found (0 or 1)
    uint32 mWithObject;      // live nodes holding an object
    uint32 mStrongRefs;      // strong counts of those nodes
    uint32 mWeakRefs;        // weak counts of those nodes
    uint32 mRefs;            // strong + weak of those nodes
    uint32 mDangling;        // live nodes without an object but with references
    uint32 mDanglingRefs;    // strong + weak counts of the dangling nodes
};
// Counts the live nodes and writes the tally to the log; does nothing (and
// returns zeros) when the pool was never used. when, if given, says at which
// point of the run the tally was taken ("before the services shut down").
SmartPtrReport ReportSmartPtrs(const char* when = nullptr);
void MarkSmartPtrLeakReported();
bool IsSmartPtrLeakReported();

namespace SmartPtrDetail {

// Destroys an object taken out of its node by the last strong release.
template <class T>
void DestroyObject(T* object) {
    if (!object) return;
    using U = std::remove_cv_t<T>;
    U* p = const_cast<U*>(object);
    if constexpr (std::has_virtual_destructor_v<U>) {
        void* memory = dynamic_cast<void*>(p);  // start of the most derived object
        p->~U();
        MemFree(nullptr, memory);
    } else {
        static_assert(sizeof(U) > 0, "the handle's type must be complete where it is released");
        if constexpr (!std::is_trivially_destructible_v<U>) p->~U();
        MemFree(nullptr, static_cast<void*>(p));
    }
}

// Handles of a derived class convert to handles of a base class only when the
// base lives at the start of the derived object (the node holds one address).
template <class To, class From>
inline void CheckSameAddress(const void* object) {
    if constexpr (!std::is_same_v<std::remove_cv_t<To>, std::remove_cv_t<From>>) {
        if (object) {
            const From* f = static_cast<const From*>(object);
            const To* t = f;
            if (static_cast<const void*>(t) != object) __builtin_trap();
        }
    }
}

}  // namespace SmartPtrDetail

template <class T>
class WeakPtr;

template <class T>
class SmartPtr {
public:
    using ElementType = T;
    using IsRelocatable = void;  // one node pointer: containers may move it by its bytes

    SmartPtr() noexcept : mNode(&gSmartPtrNullNode) { mNode->AddStrong(); }
    // Takes ownership of object through a fresh node (a null object still gets one).
    explicit SmartPtr(T* object) : mNode(SmartPtrNode::New(const_cast<void*>(static_cast<const void*>(object)))) {}
    SmartPtr(const SmartPtr& other) noexcept : mNode(other.mNode) { mNode->AddStrong(); }
    SmartPtr(SmartPtr&& other) noexcept : mNode(other.mNode) {
        other.mNode = &gSmartPtrNullNode;
        gSmartPtrNullNode.AddStrong();
    }
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    SmartPtr(const SmartPtr<U>& other) noexcept : mNode(other.GetNode()) {
        SmartPtrDetail::CheckSameAddress<T, U>(mNode->mObject);
        mNode->AddStrong();
    }

    ~SmartPtr() { Drop(mNode); }

    SmartPtr& operator=(const SmartPtr& other) {
        Assign(other.mNode);
        return *this;
    }
    SmartPtr& operator=(SmartPtr&& other) noexcept {
        if (this != &other) {
            SmartPtrNode* old = mNode;
            mNode = other.mNode;
            other.mNode = &gSmartPtrNullNode;
            gSmartPtrNullNode.AddStrong();
            Drop(old);
        }
        return *this;
    }
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    SmartPtr& operator=(const SmartPtr<U>& other) {
        SmartPtrDetail::CheckSameAddress<T, U>(other.GetNode()->mObject);
        Assign(other.GetNode());
        return *this;
    }

    // Releases to the null handle; the last strong release destroys the object.
    void Reset() {
        if (mNode == &gSmartPtrNullNode) return;
        SmartPtrNode* old = mNode;
        gSmartPtrNullNode.AddStrong();
        mNode = &gSmartPtrNullNode;
        Release(old);
    }
    // Destroys the object now whatever other strong handles remain (they read
    // null afterwards) and releases this handle to null. For records whose
    // owner tears them down explicitly (threads, locks, semaphores).
    void ResetOwned() {
        if (mNode == &gSmartPtrNullNode) return;
        SmartPtrNode* old = mNode;
        gSmartPtrNullNode.AddStrong();
        mNode = &gSmartPtrNullNode;
        void* object = __atomic_exchange_n(&old->mObject, nullptr, __ATOMIC_ACQ_REL);
        old->ReleaseStrong();  // the object is already out of the node
        SmartPtrDetail::DestroyObject(static_cast<T*>(object));
    }

    bool IsValid() const { return mNode->mObject != nullptr; }
    explicit operator bool() const { return IsValid(); }
    T* Get() const { return static_cast<T*>(mNode->mObject); }
    T* operator->() const { return Get(); }
    T& operator*() const { return *Get(); }
    SmartPtrNode* GetNode() const { return mNode; }

    void Swap(SmartPtr& other) noexcept { std::swap(mNode, other.mNode); }

private:
    template <class U>
    friend class WeakPtr;
    struct AdoptCount {};
    // Takes over one strong count already added to node.
    SmartPtr(SmartPtrNode* node, AdoptCount) noexcept : mNode(node) {}

    void Assign(SmartPtrNode* node) {
        if (node == mNode) return;
        // Count the new node before letting the old one go: the source may
        // live inside the object that the release destroys.
        node->AddStrong();
        SmartPtrNode* old = mNode;
        mNode = node;
        Drop(old);
    }
    // Releases one strong count of node (the null node included).
    static void Drop(SmartPtrNode* node) {
        if (node == &gSmartPtrNullNode)
            node->SubNullStrong();
        else
            Release(node);
    }
    static void Release(SmartPtrNode* node) { SmartPtrDetail::DestroyObject(static_cast<T*>(node->ReleaseStrong())); }

    SmartPtrNode* mNode;
};

template <class T>
class WeakPtr {
public:
    using ElementType = T;
    using IsRelocatable = void;

    WeakPtr() noexcept : mNode(&gSmartPtrNullNode) { mNode->AddWeak(); }
    WeakPtr(const WeakPtr& other) noexcept : mNode(other.mNode) { mNode->AddWeak(); }
    WeakPtr(WeakPtr&& other) noexcept : mNode(other.mNode) {
        other.mNode = &gSmartPtrNullNode;
        gSmartPtrNullNode.AddWeak();
    }
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    WeakPtr(const SmartPtr<U>& strong) noexcept : mNode(strong.GetNode()) {
        SmartPtrDetail::CheckSameAddress<T, U>(mNode->mObject);
        mNode->AddWeak();
    }
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*> && !std::is_same_v<U, T>>>
    WeakPtr(const WeakPtr<U>& other) noexcept : mNode(other.GetNode()) {
        SmartPtrDetail::CheckSameAddress<T, U>(mNode->mObject);
        mNode->AddWeak();
    }
    // A weak handle on an existing node (for example an object's self handle).
    explicit WeakPtr(SmartPtrNode* node) noexcept : mNode(node) { mNode->AddWeak(); }

    ~WeakPtr() { mNode->ReleaseWeak(); }

    WeakPtr& operator=(const WeakPtr& other) {
        Assign(other.mNode);
        return *this;
    }
    WeakPtr& operator=(WeakPtr&& other) noexcept {
        if (this != &other) {
            SmartPtrNode* old = mNode;
            mNode = other.mNode;
            other.mNode = &gSmartPtrNullNode;
            gSmartPtrNullNode.AddWeak();
            old->ReleaseWeak();
        }
        return *this;
    }
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    WeakPtr& operator=(const SmartPtr<U>& strong) {
        SmartPtrDetail::CheckSameAddress<T, U>(strong.GetNode()->mObject);
        Assign(strong.GetNode());
        return *this;
    }
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*> && !std::is_same_v<U, T>>>
    WeakPtr& operator=(const WeakPtr<U>& other) {
        SmartPtrDetail::CheckSameAddress<T, U>(other.GetNode()->mObject);
        Assign(other.GetNode());
        return *this;
    }

    // Points at the null node (counted there) and releases the old node.
    void Reset() {
        gSmartPtrNullNode.AddWeak();
        SmartPtrNode* old = mNode;
        mNode = &gSmartPtrNullNode;
        old->ReleaseWeak();
    }

    bool IsValid() const { return mNode->mObject != nullptr; }
    explicit operator bool() const { return IsValid(); }
    T* Get() const { return static_cast<T*>(mNode->mObject); }
    T* operator->() const { return Get(); }
    T& operator*() const { return *Get(); }
    SmartPtrNode* GetNode() const { return mNode; }

    // A strong handle to the object when it is still alive, else the null
    // handle. Safe against another thread releasing the last strong handle at
    // the same moment: the strong count is raised only while it is not zero.
    SmartPtr<T> Lock() const {
        SmartPtrNode* node = mNode;
        if (node == &gSmartPtrNullNode || !node->TryAddStrong()) return SmartPtr<T>();
        SmartPtr<T> strong(node, typename SmartPtr<T>::AdoptCount{});
        // An owner tearing the object down explicitly (ResetOwned) takes it
        // out of the node before dropping its count.
        if (!strong.IsValid()) return SmartPtr<T>();
        return strong;
    }

    void Swap(WeakPtr& other) noexcept { std::swap(mNode, other.mNode); }

private:
    // The new node is counted first, so self-assignment is harmless.
    void Assign(SmartPtrNode* node) {
        node->AddWeak();
        SmartPtrNode* old = mNode;
        mNode = node;
        old->ReleaseWeak();
    }

    SmartPtrNode* mNode;
};

// Handles compare by the object they read: two handles on one node are equal,
// and so are two handles whose objects are both gone (or absent).
template <class A, class B>
inline bool operator==(const SmartPtr<A>& a, const SmartPtr<B>& b) {
    return static_cast<const void*>(a.GetNode()->mObject) == b.GetNode()->mObject;
}
template <class A, class B>
inline bool operator==(const WeakPtr<A>& a, const WeakPtr<B>& b) {
    return static_cast<const void*>(a.GetNode()->mObject) == b.GetNode()->mObject;
}
template <class A, class B>
inline bool operator==(const WeakPtr<A>& a, const SmartPtr<B>& b) {
    return static_cast<const void*>(a.GetNode()->mObject) == b.GetNode()->mObject;
}
template <class A, class B>
inline bool operator==(const SmartPtr<A>& a, const WeakPtr<B>& b) {
    return b == a;
}
template <class A, class B>
inline bool operator!=(const SmartPtr<A>& a, const SmartPtr<B>& b) { return !(a == b); }
template <class A, class B>
inline bool operator!=(const WeakPtr<A>& a, const WeakPtr<B>& b) { return !(a == b); }
template <class A, class B>
inline bool operator!=(const WeakPtr<A>& a, const SmartPtr<B>& b) { return !(a == b); }
template <class A, class B>
inline bool operator!=(const SmartPtr<A>& a, const WeakPtr<B>& b) { return !(a == b); }

// Element-wise assignment of weak handles from [first, last) onto the existing
// handles at dest; returns the end of the destination range.
template <class It, class Out>
Out CopyWeakPtrs(It first, It last, Out dest) {
    for (; first != last; ++first, ++dest) *dest = *first;
    return dest;
}

// Allocates and constructs a T from the engine allocator (an "Internal"-counted
// heap, matching the release path) and hands it to a new strong handle.
template <class T, class... Args>
SmartPtr<T> MakeSmart(Args&&... args) {
    void* memory = MemAllocAligned(&gHeapBase, alignof(T), sizeof(T), true);
    if (!memory) return SmartPtr<T>();
    return SmartPtr<T>(::new (memory) T(std::forward<Args>(args)...));
}
