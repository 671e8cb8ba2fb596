#include <gtest/gtest.h>
#include "Base/Types.h"

TEST(Types, FixedWidths) {
    static_assert(sizeof(int32) == 4 && sizeof(uint64) == 8);
    SUCCEED();
}
