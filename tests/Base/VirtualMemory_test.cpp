// Virtual memory regions: allocation, protection and release.
#include "Base/Platform/VirtualMemory.h"

#include <gtest/gtest.h>

#include <cstring>

// The cases live in a namespace of their own so that the using-directive
// stays out of the other test files compiled with this one.
namespace VirtualMemoryTests {
using namespace Platform;

TEST(VirtualMemory, PagesAndGranularity) {
    size_t page = PageSize();
    EXPECT_GE(page, 4096u);
    EXPECT_EQ(page & (page - 1), 0u);
    EXPECT_EQ(AllocationGranularity() % page, 0u);
}

TEST(VirtualMemory, AllocateWriteRelease) {
    size_t page = PageSize();
    const size_t sizes[] = {1, page, 3 * page + 5, size_t(1) << 20};
    for (size_t size : sizes) {
        SCOPED_TRACE(size);
        char* p = static_cast<char*>(VirtualAllocate(size, size > page));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr>(p) % page, 0u);
        EXPECT_EQ(p[0], 0);  // fresh regions read as zero
        std::memset(p, 0x7E, size);
        EXPECT_TRUE(VirtualRelease(p, size));
    }
    EXPECT_EQ(VirtualAllocate(0), nullptr);
    EXPECT_EQ(VirtualAllocate(size_t(1) << 62), nullptr);
    EXPECT_FALSE(VirtualRelease(nullptr, page));
    int local = 0;
    EXPECT_FALSE(VirtualRelease(&local, page));  // not page aligned
}

TEST(VirtualMemory, ReadOnlyRegionsRefuseWrites) {
    size_t page = PageSize();
    char* p = static_cast<char*>(VirtualAllocate(2 * page));
    ASSERT_NE(p, nullptr);
    std::strcpy(p, "kept");
    ASSERT_TRUE(ProtectReadOnly(p, page));
    EXPECT_STREQ(p, "kept");
    p[page] = 1;  // the second page stays writable
    EXPECT_DEATH({ *static_cast<volatile char*>(p) = 'x'; }, "");
    ASSERT_TRUE(ProtectReadWrite(p, page));
    p[0] = 'K';
    EXPECT_STREQ(p, "Kept");
    EXPECT_TRUE(VirtualRelease(p, 2 * page));
}

}  // namespace VirtualMemoryTests
