#pragma once
// Triangle ordering for a post-transform vertex cache.
//
// OptimiseTriangleOrder reorders one run of a 16-bit index list (one section
// at one level of detail) with a greedy, score-driven walk over a simulated
// least-recently-used cache of 32 vertices, so that consecutive triangles
// reuse recently transformed vertices. RenumberByFirstUse then numbers the
// vertices in the order the reordered triangles first use them, so that the
// vertex array can be rebuilt in fetch order.
//
// Both work on plain index arrays and know nothing of the mesh resource.
#include "Base/Array.h"
#include "Base/Types.h"

// Reorders the count / 3 triangles (trailing indices ignored) of one run and
// appends them to out, in the run's own index values. Triangles with two
// equal indices are dropped, so out may grow by fewer than count indices.
// Fewer than three indices append nothing. Deterministic: ties go to the
// first triangle in input order (full scan) or in cache order (neighbours).
void OptimiseTriangleOrder(const uint16* indices, uint32 count, Array<uint16>& out);

// Replaces out with indices renumbered by first use: the first distinct value
// met becomes the smallest index of the input, the next distinct value that
// plus one, and so on; last receives the last number given. With count 0,
// out is cleared and last is left unchanged.
void RenumberByFirstUse(const uint16* indices, uint32 count, Array<uint16>& out, uint16& last);

// Average cache miss ratio of an index list under a FIFO cache of cacheSize
// entries: vertex transforms per triangle (lower is better; 0.5 is the
// ideal for large regular grids, 3 the worst). Used to measure orderings.
float ComputeAcmr(const uint16* indices, uint32 count, uint32 cacheSize);
