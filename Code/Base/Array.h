#pragma once
// Growable contiguous arrays whose storage comes from a named engine heap.
//
//   Array<T>               storage from the "Temp" heap (TempAlloc/TempFree)
//   HeapArray<T, Heap>     storage from a chosen heap policy (see below)
//   InlineArray<T, N, H>   room for N elements inside the container (InlineArray.h)
//   ByteBuffer             bytes from the "Base" heap (ByteBuffer.h)
//
// Every array is three pointers {mBegin, mEnd, mCapacityEnd}; mBegin is null
// until the array first gets storage. When an insertion needs more room the
// new capacity is max(needed, capacity + capacity / 2) (integer halving);
// Reserve and the copy constructor allocate exactly what is asked. Storage is
// requested with failHard set; running out of memory ends the process after
// the out-of-memory callback has reported it. Indexes are not checked.
//
// Elements are constructed in place. Trivially copyable elements, and handle
// types that declare themselves relocatable (a member type IsRelocatable), are
// moved with memory moves; other elements are move-constructed and destroyed.
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#include "Base/Memory.h"
#include "Base/Types.h"

// ---- Heap policies: where container storage comes from. ----

// Any heap, by its global record: MemAllocAligned / MemFree on that heap.
template <MemHeap* Heap>
struct OnHeap {
    static void* Allocate(size_t bytes, size_t alignment) {
        return MemAllocAligned(Heap, alignment, bytes, true);
    }
    static void Free(void* block, size_t bytes) { MemFree(Heap, block); }
};

// The "Temp" heap through TempAlloc / TempFree.
struct TempHeap {
    static void* Allocate(size_t bytes, size_t alignment) {
        // TempAlloc honours 16-byte alignment only; larger ones go direct.
        if (alignment > 16) return MemAllocAligned(&gHeapTemp, alignment, bytes, true);
        return TempAlloc(bytes, alignment);
    }
    static void Free(void* block, size_t bytes) { TempFree(block, bytes); }
};

// The "Resource" heap through ResourceAlloc / ResourceFree.
struct ResourceHeap {
    static void* Allocate(size_t bytes, size_t alignment) {
        if (alignment > 16) return MemAllocAligned(&gHeapResource, alignment, bytes, true);
        return ResourceAlloc(bytes, alignment);
    }
    static void Free(void* block, size_t bytes) { ResourceFree(block); }
};

using BaseHeap = OnHeap<&gHeapBase>;

// Called when a container's storage request fails even after the
// out-of-memory callback: logs and ends the process.
[[noreturn]] void ContainerAllocationFailed(size_t bytes);

// Standard-library allocator drawing from a heap policy, for the ordered maps
// and sets that back the engine's associative containers.
template <class T, class Heap>
struct StlAllocator {
    using value_type = T;
    template <class U>
    struct rebind {
        using other = StlAllocator<U, Heap>;
    };
    StlAllocator() noexcept = default;
    template <class U>
    StlAllocator(const StlAllocator<U, Heap>&) noexcept {}
    T* allocate(size_t n) {
        void* block = Heap::Allocate(n * sizeof(T), alignof(T));
        if (!block) ContainerAllocationFailed(n * sizeof(T));
        return static_cast<T*>(block);
    }
    void deallocate(T* block, size_t n) noexcept { Heap::Free(block, n * sizeof(T)); }
    template <class U>
    bool operator==(const StlAllocator<U, Heap>&) const noexcept { return true; }
    template <class U>
    bool operator!=(const StlAllocator<U, Heap>&) const noexcept { return false; }
};

namespace ArrayDetail {

template <class T, class = void>
struct DeclaredRelocatable : std::false_type {};
template <class T>
struct DeclaredRelocatable<T, std::void_t<typename T::IsRelocatable>> : std::true_type {};

// True when an element may be moved to another address by copying its bytes.
template <class T>
inline constexpr bool kRelocatable = std::is_trivially_copyable_v<T> || DeclaredRelocatable<T>::value;

// Moves n elements from src into raw storage at dest (non-overlapping) and
// ends the lifetime of the sources.
template <class T>
inline void Relocate(T* dest, T* src, size_t n) {
    if (n == 0) return;
    if constexpr (kRelocatable<T>) {
        std::memcpy(static_cast<void*>(dest), static_cast<const void*>(src), n * sizeof(T));
    } else {
        for (size_t i = 0; i < n; ++i) {
            ::new (static_cast<void*>(dest + i)) T(std::move(src[i]));
            src[i].~T();
        }
    }
}

template <class T>
inline void Destroy(T* first, T* last) {
    if constexpr (!std::is_trivially_destructible_v<T>) {
        for (; first != last; ++first) first->~T();
    }
}

}  // namespace ArrayDetail

// ---- The shared implementation. Self supplies the storage:
//   T* AcquireStorage(size_t n, size_t* capacity)   capacity >= n
//   void ReleaseStorage(T* block, size_t capacity)
//   bool IsStealable() const   storage can change owner by pointer copy
template <class T, class Self>
class ArrayCore {
public:
    using value_type = T;
    using iterator = T*;
    using const_iterator = const T*;
    using size_type = size_t;

    T* mBegin = nullptr;
    T* mEnd = nullptr;
    T* mCapacityEnd = nullptr;

    size_t Size() const { return size_t(mEnd - mBegin); }
    size_t size() const { return Size(); }
    size_t Capacity() const { return size_t(mCapacityEnd - mBegin); }
    bool IsEmpty() const { return mEnd == mBegin; }
    bool empty() const { return IsEmpty(); }

    T* Data() { return mBegin; }
    const T* Data() const { return mBegin; }
    T* begin() { return mBegin; }
    T* end() { return mEnd; }
    const T* begin() const { return mBegin; }
    const T* end() const { return mEnd; }
    T& operator[](size_t i) { return mBegin[i]; }
    const T& operator[](size_t i) const { return mBegin[i]; }
    T& Front() { return *mBegin; }
    const T& Front() const { return *mBegin; }
    T& Back() { return mEnd[-1]; }
    const T& Back() const { return mEnd[-1]; }

    // Capacity after growing to hold needed elements.
    size_t GrownCapacity(size_t needed) const {
        size_t cap = Capacity();
        size_t grown = cap + cap / 2;
        return needed > grown ? needed : grown;
    }

    // Inserts n copies of value before position.
    void Insert(T* position, size_t n, const T& value) {
        if (n == 0) return;
        size_t index = size_t(position - mBegin);
        if (Size() + n > Capacity()) {
            GrowInsert(index, n, value);
            return;
        }
        if (&value >= mBegin && &value < mEnd) {
            T copy(value);  // value lives in the part about to move
            InsertInPlace(index, n, copy);
        } else {
            InsertInPlace(index, n, value);
        }
    }
    // Inserts one copy of value before position; returns the new element.
    T* InsertOne(T* position, const T& value) {
        size_t index = size_t(position - mBegin);
        Insert(position, 1, value);
        return mBegin + index;
    }
    T* InsertOne(T* position, T&& value) {
        size_t index = size_t(position - mBegin);
        if (Size() + 1 > Capacity() || position == mEnd) {
            EmplaceAt(index, std::move(value));
        } else {
            T moved(std::move(value));
            ::new (static_cast<void*>(mEnd)) T(std::move(mEnd[-1]));
            for (T* p = mEnd - 1; p != mBegin + index; --p) *p = std::move(p[-1]);
            mBegin[index] = std::move(moved);
            ++mEnd;
        }
        return mBegin + index;
    }

    void PushBack(const T& value) {
        if (mEnd == mCapacityEnd) {
            GrowInsert(Size(), 1, value);
        } else {
            ::new (static_cast<void*>(mEnd)) T(value);
            ++mEnd;
        }
    }
    void PushBack(T&& value) { EmplaceBack(std::move(value)); }
    template <class... Args>
    T& EmplaceBack(Args&&... args) {
        EmplaceAt(Size(), std::forward<Args>(args)...);
        return mEnd[-1];
    }
    void push_back(const T& value) { PushBack(value); }
    void push_back(T&& value) { EmplaceBack(std::move(value)); }
    void PopBack() {
        --mEnd;
        mEnd->~T();
    }

    // Removes the element at position, keeping the order; returns position.
    T* Erase(T* position) { return Erase(position, position + 1); }
    T* Erase(T* first, T* last) {
        if (first == last) return first;
        T* out = first;
        for (T* in = last; in != mEnd; ++in, ++out) *out = std::move(*in);
        ArrayDetail::Destroy(out, mEnd);
        mEnd = out;
        return first;
    }
    // Removes the element at position by moving the last element into it.
    T* EraseUnordered(T* position) {
        if (position != mEnd - 1) *position = std::move(mEnd[-1]);
        PopBack();
        return position;
    }

    // Capacity at least n, contents kept (exactly n when it must grow).
    void Reserve(size_t n) {
        if (n > Capacity()) Reallocate(n);
    }
    // New elements are value-initialised (zero for plain data, the null
    // handle for handles); removed elements are destroyed.
    void Resize(size_t n) {
        size_t size = Size();
        if (n <= size) {
            ArrayDetail::Destroy(mBegin + n, mEnd);
            mEnd = mBegin + n;
            return;
        }
        if (n > Capacity()) Reallocate(GrownCapacity(n));
        for (T* p = mEnd; p != mBegin + n; ++p) ::new (static_cast<void*>(p)) T();
        mEnd = mBegin + n;
    }
    // Plain elements only: size n, growing by the usual rule; new elements
    // are not initialised.
    void Grow(size_t n) {
        static_assert(std::is_trivially_copyable_v<T>, "Grow leaves elements uninitialised");
        if (n > Capacity()) Reallocate(GrownCapacity(n));
        mEnd = mBegin + n;
    }

    // Destroys every element, frees the storage, all pointers null.
    void Clear() {
        ArrayDetail::Destroy(mBegin, mEnd);
        Drop();
    }
    // Plain elements only: frees the storage without destroying anything.
    void Free() {
        static_assert(std::is_trivially_destructible_v<T>, "Free does not destroy elements");
        Drop();
    }

protected:
    ArrayCore() = default;
    ~ArrayCore() = default;
    ArrayCore(const ArrayCore&) = delete;
    ArrayCore& operator=(const ArrayCore&) = delete;

    Self& self() { return *static_cast<Self*>(this); }
    const Self& self() const { return *static_cast<const Self*>(this); }

    // Copy construction: exactly the source's size; nothing for an empty source.
    template <class Other>
    void CopyConstructFrom(const Other& other) {
        size_t n = other.Size();
        if (n == 0) return;
        SetStorage(Acquire(n), n);
        T* out = mBegin;
        for (const T* in = other.mBegin; in != other.mEnd; ++in, ++out) ::new (static_cast<void*>(out)) T(*in);
        mEnd = out;
    }

    template <class Other>
    void AssignFrom(const Other& other) {
        if (static_cast<const void*>(this) == static_cast<const void*>(&other)) return;
        size_t n = other.Size();
        if (n == 0) {
            Clear();
            return;
        }
        size_t size = Size();
        if (size >= n) {
            for (size_t i = 0; i < n; ++i) mBegin[i] = other.mBegin[i];
            ArrayDetail::Destroy(mBegin + n, mEnd);
            mEnd = mBegin + n;
        } else if (Capacity() >= n) {
            for (size_t i = 0; i < size; ++i) mBegin[i] = other.mBegin[i];
            for (size_t i = size; i < n; ++i) ::new (static_cast<void*>(mBegin + i)) T(other.mBegin[i]);
            mEnd = mBegin + n;
        } else {
            Clear();
            CopyConstructFrom(other);
        }
    }

    // Takes other's contents; other is left empty without storage.
    template <class Other>
    void MoveFrom(Other& other) {
        if (other.IsStealable()) {
            mBegin = other.mBegin;
            mEnd = other.mEnd;
            mCapacityEnd = other.mCapacityEnd;
            other.mBegin = other.mEnd = other.mCapacityEnd = nullptr;
            return;
        }
        size_t n = other.Size();
        if (n == 0) {
            other.Clear();
            return;
        }
        SetStorage(Acquire(n), n);
        ArrayDetail::Relocate(mBegin, other.mBegin, n);
        mEnd = mBegin + n;
        other.mEnd = other.mBegin;
        other.Drop();
    }

    void Drop() {
        if (mBegin) self().ReleaseStorage(mBegin, Capacity());
        mBegin = mEnd = mCapacityEnd = nullptr;
    }

private:
    struct Block {
        T* mData;
        size_t mCapacity;
    };

    Block Acquire(size_t n) {
        size_t capacity = n;
        T* data = self().AcquireStorage(n, &capacity);
        if (!data) ContainerAllocationFailed(n * sizeof(T));
        return {data, capacity};
    }
    void SetStorage(Block block, size_t size) {
        mBegin = block.mData;
        mEnd = block.mData + size;
        mCapacityEnd = block.mData + block.mCapacity;
    }

    // Moves the contents to new storage of at least capacity elements.
    void Reallocate(size_t capacity) {
        Block block = Acquire(capacity);
        size_t size = Size();
        ArrayDetail::Relocate(block.mData, mBegin, size);
        if (mBegin) self().ReleaseStorage(mBegin, Capacity());
        SetStorage(block, size);
    }

    // Insertion that needs more room: the copies are built first (value may
    // live in the old storage), then the elements before and after the gap
    // move across, then the old storage is freed.
    void GrowInsert(size_t index, size_t n, const T& value) {
        size_t size = Size();
        Block block = Acquire(GrownCapacity(size + n));
        T* gap = block.mData + index;
        for (size_t i = 0; i < n; ++i) ::new (static_cast<void*>(gap + i)) T(value);
        ArrayDetail::Relocate(block.mData, mBegin, index);
        ArrayDetail::Relocate(gap + n, mBegin + index, size - index);
        if (mBegin) self().ReleaseStorage(mBegin, Capacity());
        SetStorage(block, size + n);
    }

    template <class... Args>
    void EmplaceAt(size_t index, Args&&... args) {
        size_t size = Size();
        if (size + 1 <= Capacity() && index == size) {
            ::new (static_cast<void*>(mEnd)) T(std::forward<Args>(args)...);
            ++mEnd;
            return;
        }
        Block block = Acquire(GrownCapacity(size + 1));
        T* gap = block.mData + index;
        ::new (static_cast<void*>(gap)) T(std::forward<Args>(args)...);
        ArrayDetail::Relocate(block.mData, mBegin, index);
        ArrayDetail::Relocate(gap + 1, mBegin + index, size - index);
        if (mBegin) self().ReleaseStorage(mBegin, Capacity());
        SetStorage(block, size + 1);
    }

    // Insertion within the capacity (value does not alias the array).
    void InsertInPlace(size_t index, size_t n, const T& value) {
        T* position = mBegin + index;
        size_t after = size_t(mEnd - position);
        if (after == 0) {
            for (size_t i = 0; i < n; ++i) ::new (static_cast<void*>(mEnd + i)) T(value);
        } else if (after < n) {
            // Tail moves n places back into raw storage; the raw gap beyond the
            // old end gets copies; the old positions are assigned.
            for (size_t i = after; i-- > 0;) ::new (static_cast<void*>(position + n + i)) T(std::move(position[i]));
            for (T* p = mEnd; p != position + n; ++p) ::new (static_cast<void*>(p)) T(value);
            for (T* p = position; p != mEnd; ++p) *p = value;
        } else {
            // The last n elements move into raw storage behind the end, the rest
            // of the tail shifts back by n (backwards), then value is assigned.
            for (size_t i = 0; i < n; ++i) ::new (static_cast<void*>(mEnd + i)) T(std::move(*(mEnd - n + i)));
            for (T* p = mEnd - n; p != position;) {
                --p;
                p[n] = std::move(*p);
            }
            for (size_t i = 0; i < n; ++i) position[i] = value;
        }
        mEnd += n;
    }
};

// An array whose storage comes from the heap policy Heap.
template <class T, class Heap>
class HeapArray : public ArrayCore<T, HeapArray<T, Heap>> {
public:
    HeapArray() = default;
    HeapArray(const HeapArray& other) { this->CopyConstructFrom(other); }
    HeapArray(HeapArray&& other) noexcept { this->MoveFrom(other); }
    ~HeapArray() { this->Clear(); }

    HeapArray& operator=(const HeapArray& other) {
        this->AssignFrom(other);
        return *this;
    }
    HeapArray& operator=(HeapArray&& other) noexcept {
        if (this != &other) {
            this->Clear();
            this->MoveFrom(other);
        }
        return *this;
    }
    void Swap(HeapArray& other) noexcept {
        std::swap(this->mBegin, other.mBegin);
        std::swap(this->mEnd, other.mEnd);
        std::swap(this->mCapacityEnd, other.mCapacityEnd);
    }

    bool IsStealable() const { return true; }
    T* AcquireStorage(size_t n, size_t* capacity) {
        *capacity = n;
        return static_cast<T*>(Heap::Allocate(n * sizeof(T), alignof(T)));
    }
    void ReleaseStorage(T* block, size_t capacity) { Heap::Free(block, capacity * sizeof(T)); }
};

// The engine's general array: storage from the "Temp" heap.
template <typename T>
class Array : public HeapArray<T, TempHeap> {
public:
    Array() = default;
    Array(const Array&) = default;
    Array(Array&&) noexcept = default;
    Array& operator=(const Array&) = default;
    Array& operator=(Array&&) noexcept = default;
    ~Array() = default;
};

// Removes the element at position of an array of handles by moving the last
// element into it; erasing the last element is a plain erase at the end.
template <class A>
inline typename A::iterator EraseUnordered(A& array, typename A::iterator position) {
    return array.EraseUnordered(position);
}

// First element that compares equal to value: for handles, the first on the
// same node, or the first dead handle when value is dead too.
template <class It, class V>
inline It FindWeakPtr(It first, It last, const V& value) {
    for (; first != last; ++first)
        if (*first == value) return first;
    return last;
}

// Copy-constructs n 32-byte plain records into raw storage; returns the end.
template <class T>
inline T* UninitializedCopy32(T* dest, size_t n, const T* source) {
    static_assert(sizeof(T) == 32 && std::is_trivially_copyable_v<T>, "32-byte plain records");
    if (n) std::memcpy(static_cast<void*>(dest), static_cast<const void*>(source), n * sizeof(T));
    return dest + n;
}
