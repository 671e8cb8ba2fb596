#pragma once
// A stable merge sort under a comparator that need not be a strict weak
// order (tolerance comparisons): a later element moves before an earlier one
// only when before(later, earlier) holds, so the result is fully determined
// by the input order, where std::sort and std::stable_sort are undefined.
#include <algorithm>
#include <utility>

#include "Base/Array.h"

template <class T, class Before>
void StableMergeSort(Array<T>& items, Before before) {
    const size_t n = items.Size();
    if (n < 2) return;
    Array<T> scratch;
    scratch.Resize(n);
    for (size_t width = 1; width < n; width *= 2) {
        for (size_t lo = 0; lo < n; lo += 2 * width) {
            const size_t mid = std::min(lo + width, n), hi = std::min(lo + 2 * width, n);
            size_t i = lo, j = mid, k = lo;
            while (i < mid && j < hi) scratch[k++] = before(items[j], items[i]) ? items[j++] : items[i++];
            while (i < mid) scratch[k++] = items[i++];
            while (j < hi) scratch[k++] = items[j++];
        }
        std::swap(items, scratch);
    }
}
