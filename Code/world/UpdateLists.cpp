#include "world/UpdateLists.h"

#include <new>

#include "world/Entity.h"
#include "world/WorldHeaps.h"

namespace {

struct BlockHeader {
    uint32 mCount;
    void* mLink;
};

// The header is followed by the nodes, aligned for them.
constexpr size_t kHeaderSize = (sizeof(BlockHeader) + alignof(UpdateListNode) - 1) / alignof(UpdateListNode) *
                               alignof(UpdateListNode);

UpdateListNode* NodesOf(void* block) {
    return reinterpret_cast<UpdateListNode*>(static_cast<char*>(block) + kHeaderSize);
}

void MakeEmpty(UpdateListNode& head) {
    head.mNext = &head;
    head.mPrev = &head;
}

void LinkAtTail(UpdateListNode& head, UpdateListNode* node) {
    node->mPrev = head.mPrev;
    node->mNext = &head;
    head.mPrev->mNext = node;
    head.mPrev = node;
}

void Cut(UpdateListNode* node) {
    node->mPrev->mNext = node->mNext;
    node->mNext->mPrev = node->mPrev;
    node->mNext = node->mPrev = nullptr;
}

}  // namespace

UpdateLists::UpdateLists() {
    for (int i = 0; i < kListCount; ++i) {
        MakeEmpty(mHeads[i]);
        MakeEmpty(mFree[i]);
    }
}

UpdateLists::~UpdateLists() {
    Clear();
    for (void* block = mBlocks; block;) {
        BlockHeader* header = static_cast<BlockHeader*>(block);
        void* next = header->mLink;
        UpdateListNode* nodes = NodesOf(block);
        for (uint32 i = 0; i < header->mCount; ++i) nodes[i].~UpdateListNode();
        MemFree(&gHeapFramework, block);
        block = next;
    }
}

void UpdateLists::Grow(int list) {
    void* block = MemAlloc(&gHeapFramework, kHeaderSize + kNodesPerBlock * sizeof(UpdateListNode), true);
    BlockHeader* header = static_cast<BlockHeader*>(block);
    header->mCount = kNodesPerBlock;
    header->mLink = mBlocks;
    mBlocks = block;
    ++mBlockCount;
    UpdateListNode* nodes = NodesOf(block);
    for (uint32 i = 0; i < kNodesPerBlock; ++i) {
        UpdateListNode* node = new (&nodes[i]) UpdateListNode();
        node->mBlock = block;
        LinkAtTail(mFree[list], node);
    }
}

UpdateListNode* UpdateLists::TakeFree(int list) {
    if (mFree[list].mNext == &mFree[list]) Grow(list);
    UpdateListNode* node = mFree[list].mNext;
    Cut(node);
    return node;
}

void UpdateLists::Schedule(int list, Entity& entity) {
    EntityUpdateRecord& record = entity.GetUpdateRecord();
    ++record.mScheduleCount;
    if (record.mNodes[list]) return;
    UpdateListNode* node = TakeFree(list);
    node->mEntity = entity.GetSelf();
    node->mLinked = true;
    LinkAtTail(mHeads[list], node);
    record.mNodes[list] = node;
}

void UpdateLists::Unlink(int list, UpdateListNode* node) {
    Cut(node);
    node->mLinked = false;
    node->mEntity.Reset();
    LinkAtTail(mFree[list], node);
}

void UpdateLists::Unschedule(int list, Entity& entity) {
    EntityUpdateRecord& record = entity.GetUpdateRecord();
    UpdateListNode* node = record.mNodes[list];
    if (!node) return;
    record.mNodes[list] = nullptr;
    Unlink(list, node);
}

void UpdateLists::RemoveDeadNodes() {
    for (int list = 0; list < kListCount; ++list) {
        for (UpdateListNode* node = First(list); node;) {
            UpdateListNode* next = Next(list, node);
            if (!node->mEntity.Get()) Unlink(list, node);
            node = next;
        }
    }
}

void UpdateLists::Clear() {
    for (int list = 0; list < kListCount; ++list) {
        while (UpdateListNode* node = First(list)) {
            if (Entity* entity = ObjectCast<Entity>(node->mEntity.Get())) entity->GetUpdateRecord().mNodes[list] = nullptr;
            Unlink(list, node);
        }
    }
}

uint32 UpdateLists::Count(int list) const {
    uint32 count = 0;
    for (UpdateListNode* node = First(list); node; node = Next(list, node)) ++count;
    return count;
}
