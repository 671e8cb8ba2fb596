#pragma once
// ChangeTracker: one word per replicated member. Bit 0 is the changed bit;
// the other bits hold the address of the owner's 16-bit changed word (0: no
// owner). A new tracker is changed and without owner. Marking a tracker
// changed sets bit 0 and stores 1 into the owner's word when there is one.
// Used on the thread that owns the object.
#include "Base/Types.h"

class ChangeTracker {
public:
    ChangeTracker() : mWord(1) {}

    bool IsChanged() const { return (mWord & 1) != 0; }
    uint16* GetOwner() const { return reinterpret_cast<uint16*>(mWord & ~uintptr(1)); }
    uintptr GetWord() const { return mWord; }

    void MarkChanged() {
        mWord |= 1;
        if (uint16* owner = GetOwner()) *owner = 1;
    }
    void ClearChanged() { mWord &= ~uintptr(1); }
    // Keeps the changed bit and replaces the owner (2-byte aligned); a set
    // changed bit is reported to the new owner at once.
    void SetOwner(uint16* owner) {
        mWord = reinterpret_cast<uintptr>(owner) | (mWord & 1);
        if (owner && (mWord & 1)) *owner = 1;
    }
    // Back to the state of a new tracker: changed, no owner.
    void Reset() { mWord = 1; }

private:
    uintptr mWord;
};
