#pragma once
// The region manager's four update lists. Each is a circular doubly linked
// list of nodes in insertion order with a free list beside it; nodes come in
// blocks of 16 from the "Framework" heap and stay allocated until the lists
// go, so scheduling allocates nothing once a list has free nodes. An
// entity's record (EntityUpdateRecord) holds its node on each list.
#include "Base/SmartPtr.h"
#include "Base/Types.h"

class Entity;
class Object;

struct UpdateListNode {
    UpdateListNode* mNext = nullptr;
    UpdateListNode* mPrev = nullptr;
    void* mBlock = nullptr;
    WeakPtr<Object> mEntity;
    bool mLinked = false;  // on the list (not on the free list)
};

class UpdateLists {
public:
    static constexpr int kListCount = 4;
    static constexpr uint32 kNodesPerBlock = 16;

    UpdateLists();
    ~UpdateLists();
    UpdateLists(const UpdateLists&) = delete;
    UpdateLists& operator=(const UpdateLists&) = delete;

    // Puts the entity on the list unless it is there; always counts the call.
    void Schedule(int list, Entity& entity);
    // Takes the entity off the list when it is there.
    void Unschedule(int list, Entity& entity);
    // Takes every node of the list whose entity is gone.
    void RemoveDeadNodes();
    // Empties every list (records of live entities cleared).
    void Clear();

    UpdateListNode* First(int list) const { return Next(list, &mHeads[list]); }
    UpdateListNode* Next(int list, const UpdateListNode* node) const {
        return node->mNext == &mHeads[list] ? nullptr : node->mNext;
    }
    uint32 Count(int list) const;
    uint32 GetBlockCount() const { return mBlockCount; }

private:
    void Unlink(int list, UpdateListNode* node);
    UpdateListNode* TakeFree(int list);
    void Grow(int list);

    mutable UpdateListNode mHeads[kListCount];
    UpdateListNode mFree[kListCount];
    void* mBlocks = nullptr;  // chain of blocks (header link)
    uint32 mBlockCount = 0;
};
