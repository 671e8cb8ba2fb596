#include "graphics/resources/mesh/build/StableMergeSort.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace mergesorttest {

struct Tagged {
    float mValue;
    int mTag;
};

std::vector<int> SortedTags(std::vector<Tagged> in, float tolerance) {
    Array<Tagged> items;
    for (const Tagged& t : in) items.PushBack(t);
    StableMergeSort(items, [tolerance](const Tagged& a, const Tagged& b) {
        return std::fabs(a.mValue - b.mValue) >= tolerance && a.mValue < b.mValue;
    });
    std::vector<int> tags;
    for (const Tagged& t : items) tags.push_back(t.mTag);
    return tags;
}

TEST(StableMergeSort, OrdersAndKeepsTiesInInputOrder) {
    // Exact order: stable among equal values.
    EXPECT_EQ(SortedTags({{3, 0}, {1, 1}, {3, 2}, {2, 3}, {1, 4}}, 1e-9f), (std::vector<int>{1, 4, 3, 0, 2}));
    // Values within the tolerance never pass each other, even where the
    // "equal" relation is not transitive (0.0 ~ 0.6 ~ 1.2 but 0.0 < 1.2).
    EXPECT_EQ(SortedTags({{0.6f, 0}, {0.0f, 1}, {1.2f, 2}}, 1.0f), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(SortedTags({{1.2f, 0}, {0.6f, 1}, {0.0f, 2}}, 1.0f), (std::vector<int>{2, 0, 1}));
    EXPECT_TRUE(SortedTags({}, 1.0f).empty());
}

}  // namespace mergesorttest
