// The handle node pool and the shutdown tally of live nodes.
#include "Base/SmartPtr.h"

#include "Base/Array.h"
#include "Base/Log.h"
#include "Base/Memory.h"
#include "Base/Platform/Atomic.h"

NS_DEFINE_HEAP(gHeapSmartPtr, "SmartPtr");

constinit SmartPtrNode gSmartPtrNullNode = {nullptr, SmartPtrNode::kStrongOne | SmartPtrNode::kWeakOne};

namespace {

// A block: 4096 nodes followed by its trailer.
struct BlockTrailer {
    SmartPtrNode* mCarve;  // next node not yet carved; the trailer itself when full
    BlockTrailer* mNext;
    BlockTrailer* mPrev;
};

constexpr uint32 kBlockNodes = SmartPtrNodePool::kNodesPerBlock;
constexpr size_t kBlockBytes = kBlockNodes * sizeof(SmartPtrNode) + sizeof(BlockTrailer);

SmartPtrNode* BlockStart(BlockTrailer* t) { return reinterpret_cast<SmartPtrNode*>(t) - kBlockNodes; }
SmartPtrNode* BlockEnd(BlockTrailer* t) { return reinterpret_cast<SmartPtrNode*>(t); }

struct Pool {
    BlockTrailer* mFirst;
    BlockTrailer* mCurrent;
    uint32 mCarved;
    SmartPtrNode* mFreeHead;
    uint32 mFreeCount;
    void (*mEmptyCallback)();
    volatile int32 mLock;
};

constinit Pool gPool = {nullptr, nullptr, 0, nullptr, 0, nullptr, 0};
bool gLeakReported = false;

BlockTrailer* NewBlock(BlockTrailer* prev) {
    void* memory = MemAlloc(&gHeapSmartPtr, kBlockBytes, true);
    if (!memory) ContainerAllocationFailed(kBlockBytes);
    BlockTrailer* t = reinterpret_cast<BlockTrailer*>(static_cast<SmartPtrNode*>(memory) + kBlockNodes);
    t->mCarve = BlockStart(t);
    t->mNext = nullptr;
    t->mPrev = prev;
    if (prev) prev->mNext = t;
    return t;
}

// Pool lock held.
void ResizeLocked(uint32 count) {
    while (gPool.mCarved < count) {
        if (!gPool.mCurrent) {
            gPool.mFirst = gPool.mCurrent = NewBlock(nullptr);
        } else if (gPool.mCurrent->mCarve == BlockEnd(gPool.mCurrent)) {
            gPool.mCurrent = gPool.mCurrent->mNext ? gPool.mCurrent->mNext : NewBlock(gPool.mCurrent);
        }
        SmartPtrNode* node = gPool.mCurrent->mCarve;
        node->mObject = nullptr;
        node->mCounts = 0;
        gPool.mCurrent->mCarve = node + 1;
        ++gPool.mCarved;
    }
    while (gPool.mCarved > count) {
        --gPool.mCarved;
        BlockTrailer* t = gPool.mCurrent;
        --t->mCarve;
        if (t->mCarve == BlockStart(t) && t->mPrev) gPool.mCurrent = t->mPrev;
    }
}

// The pool lock, skipped while the process has a single thread (as the
// counts are; a second thread can only appear from this one, after the check).
class PoolLock {
public:
    PoolLock() : mLocked(!SmartPtrNode::IsSingleThreaded()) {
        if (mLocked) Platform::SpinLock(&gPool.mLock);
    }
    ~PoolLock() {
        if (mLocked) Platform::SpinUnlock(&gPool.mLock);
    }
    PoolLock(const PoolLock&) = delete;
    PoolLock& operator=(const PoolLock&) = delete;

private:
    bool mLocked;
};

// Static clean-up at process exit: gives the blocks back when no node is in
// use any more (a handle that outlives it would otherwise touch freed memory).
struct PoolCleanup {
    ~PoolCleanup() { SmartPtrNodePool::Clear(); }
} gPoolCleanup;

}  // namespace

SmartPtrNode* SmartPtrNode::Alloc() {
    PoolLock lock;
    SmartPtrNode* node = gPool.mFreeHead;
    if (node) {
        gPool.mFreeHead = static_cast<SmartPtrNode*>(node->mObject);
        --gPool.mFreeCount;
        node->mCounts = node->mCounts & 0xFFFFFFFFu;  // strong 0, weak kept (0)
        return node;
    }
    ResizeLocked(gPool.mCarved + 1);
    return gPool.mCurrent->mCarve - 1;
}

void SmartPtrNode::Free(SmartPtrNode* node) {
    void (*callback)() = nullptr;
    {
        PoolLock lock;
        node->mObject = gPool.mFreeHead;
        node->mCounts = kFreeCounts;
        gPool.mFreeHead = node;
        ++gPool.mFreeCount;
        if (gPool.mEmptyCallback && gPool.mFreeCount == gPool.mCarved) callback = gPool.mEmptyCallback;
    }
    // Called outside the lock so that it may use handles itself.
    if (callback) callback();
}

uint32 SmartPtrNode::GetUsedCount() {
    PoolLock lock;
    return gPool.mCarved - gPool.mFreeCount;
}

void SmartPtrNode::SetPoolEmptyCallback(void (*callback)()) {
    PoolLock lock;
    gPool.mEmptyCallback = callback;
}

void SmartPtrNodePool::Resize(uint32 count) {
    PoolLock lock;
    ResizeLocked(count);
}

bool SmartPtrNodePool::Clear() {
    PoolLock lock;
    if (gPool.mCarved != gPool.mFreeCount) return false;
    BlockTrailer* t = gPool.mFirst;
    while (t) {
        BlockTrailer* next = t->mNext;
        MemFree(&gHeapSmartPtr, BlockStart(t));
        t = next;
    }
    gPool.mFirst = gPool.mCurrent = nullptr;
    gPool.mCarved = 0;
    gPool.mFreeHead = nullptr;
    gPool.mFreeCount = 0;
    return true;
}

uint32 SmartPtrNodePool::GetCarvedCount() {
    PoolLock lock;
    return gPool.mCarved;
}

uint32 SmartPtrNodePool::GetFreeCount() {
    PoolLock lock;
    return gPool.mFreeCount;
}

uint32 SmartPtrNodePool::GetBlockCount() {
    PoolLock lock;
    uint32 n = 0;
    for (BlockTrailer* t = gPool.mFirst; t; t = t->mNext) ++n;
    return n;
}

void MarkSmartPtrLeakReported() { gLeakReported = true; }
bool IsSmartPtrLeakReported() { return gLeakReported; }

SmartPtrReport ReportSmartPtrs(const char* when) {
    SmartPtrReport report = {};
    {
        PoolLock lock;
        if (gPool.mCarved == 0 && !gPool.mFreeHead) return report;
        // Carved nodes lie at the start of each block up to its carve pointer;
        // blocks after the current one hold none.
        for (BlockTrailer* t = gPool.mFirst; t; t = t->mNext) {
            for (SmartPtrNode* n = BlockStart(t); n != t->mCarve; ++n) {
                int32 strong = n->GetStrongCount();
                if (strong == -1) continue;
                int32 weak = n->GetWeakCount();
                if (n->mObject) {
                    ++report.mWithObject;
                    report.mStrongRefs += uint32(strong);
                    report.mWeakRefs += uint32(weak);
                    report.mRefs += uint32(strong + weak);
                } else if (strong + weak > 0) {
                    ++report.mDangling;
                    report.mDanglingRefs += uint32(strong + weak);
                }
            }
            if (t == gPool.mCurrent) break;
        }
    }
    report.mInUse = report.mWithObject + report.mDangling;
    // Nodes carry no type: every live node falls in the one group "Unknown".
    // A node whose object is gone but that weak handles still hold is in use
    // all the same: it is counted in the total, not left out of it.
    if (report.mInUse) {
        report.mGroups = 1;
        gLogSys.Print(kLogInfo,
                      "SmartPtr nodes in use%s%s: %u (%u with an object: %u strong, %u weak references; "
                      "%u without: %u references)",
                      when ? " " : "", when ? when : "", report.mInUse, report.mWithObject, report.mStrongRefs,
                      report.mWeakRefs, report.mDangling, report.mDanglingRefs);
        gLogSys.Print(kLogInfo, "  Unknown: %u nodes, %u references, %u dangling nodes, %u dangling references",
                      report.mWithObject, report.mRefs, report.mDangling, report.mDanglingRefs);
    }
    return report;
}
