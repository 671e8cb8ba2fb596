#pragma once
// InlineArray<T, N, Heap>: an Array with room for N elements inside the
// container. Whenever new storage is needed, the inline room is used if it is
// free and the request is at most N elements (capacity N); otherwise exactly
// the requested count comes from Heap. Giving back storage that is the inline
// room only marks it free. Growth follows the Array rule, so the (N+1)th
// element moves everything to the heap with capacity max(N + 1, N + N / 2).
//
// While the inline room is in use mBegin points into the container itself, so
// an InlineArray is never relocated by copying its bytes.
#include "Base/Array.h"

template <class T, size_t N, class Heap = TempHeap>
class InlineArray : public ArrayCore<T, InlineArray<T, N, Heap>> {
    static_assert(N > 0, "an InlineArray needs inline room");

public:
    InlineArray() = default;
    InlineArray(const InlineArray& other) { this->CopyConstructFrom(other); }
    InlineArray(InlineArray&& other) noexcept { this->MoveFrom(other); }
    ~InlineArray() { this->Clear(); }

    InlineArray& operator=(const InlineArray& other) {
        this->AssignFrom(other);
        return *this;
    }
    InlineArray& operator=(InlineArray&& other) noexcept {
        if (this != &other) {
            this->Clear();
            this->MoveFrom(other);
        }
        return *this;
    }

    static constexpr size_t kInlineCount = N;
    bool IsInlineInUse() const { return mInlineInUse; }
    bool IsUsingInline() const { return this->mBegin == InlineData(); }

    // Storage hooks used by ArrayCore.
    bool IsStealable() const { return this->mBegin != InlineData(); }
    T* AcquireStorage(size_t n, size_t* capacity) {
        if (!mInlineInUse && n <= N) {
            mInlineInUse = true;
            *capacity = N;
            return InlineData();
        }
        *capacity = n;
        return static_cast<T*>(Heap::Allocate(n * sizeof(T), alignof(T)));
    }
    void ReleaseStorage(T* block, size_t capacity) {
        if (block == InlineData())
            mInlineInUse = false;
        else
            Heap::Free(block, capacity * sizeof(T));
    }

private:
    T* InlineData() { return reinterpret_cast<T*>(mInline); }
    const T* InlineData() const { return reinterpret_cast<const T*>(mInline); }

    alignas(T) unsigned char mInline[N * sizeof(T)];
    bool mInlineInUse = false;
};
