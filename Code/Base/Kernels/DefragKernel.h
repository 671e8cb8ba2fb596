#pragma once
// "Defragmentation": plans the compaction of a memory region in which movable
// blocks and free ranges lie mixed. The plan is a list of move and wait
// commands for an executor that carries them out in order (and whose moves
// complete in order), so that blocks pack toward the top of the region and
// free space gathers below. Nothing is moved here.
//
// Kernel parameters (low words): 0 command buffer address, 1 command capacity,
// 2 block array address, 3 block count, 4 free-range array address, 5
// free-range count, 6 region end (free ranges at or above it are ignored, the
// others clipped to it), 7 size limit (larger blocks are left out). Output 0,
// first word: the number of commands written.
#include "Base/JobKernel.h"

// A movable block (12 bytes).
struct DefragBlock {
    uint16 mId;
    uint16 mTag;  // priority: lower tags move first
    uint32 mOffset;
    uint32 mSize;
};

// A free range (8 bytes).
struct DefragFreeRange {
    uint32 mOffset;
    uint32 mSize;
};

// One command of the plan (8 bytes).
struct DefragCommand {
    uint16 mType;      // DefragCommandType
    uint16 mArgument;  // block id, or the index of the command to wait for
    uint32 mOffset;    // destination of a move
};

static_assert(sizeof(DefragBlock) == 12 && sizeof(DefragFreeRange) == 8 && sizeof(DefragCommand) == 8,
              "defragmentation records keep their sizes");

enum DefragCommandType : uint16 {
    kDefragMove = 1,             // move block mArgument to mOffset
    kDefragWait = 3,             // wait until command mArgument has completed
    kDefragMoveOverlapping = 5,  // slide block mArgument up to mOffset; source and destination may overlap
};

constexpr uint32 kDefragAlignment = 128;  // every destination is a multiple of this
constexpr uint16 kDefragFreeId = 0xFFFF;
constexpr uint16 kDefragNoFence = 0xFFFF;

// Writes the plan into commands (at most capacity) and returns its length.
// Blocks of size 0 or above sizeLimit, and empty free ranges, take no part.
uint32 PlanDefragmentation(DefragCommand* commands, uint32 capacity, const DefragBlock* blocks, uint32 blockCount,
                           const DefragFreeRange* ranges, uint32 rangeCount, uint32 regionEnd, uint32 sizeLimit);
