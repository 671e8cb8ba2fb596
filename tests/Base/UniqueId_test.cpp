#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Base/Platform/SystemRandom.h"
#include "Base/String.h"
#include "Base/UniqueId.h"

namespace {

TEST(SystemRandomTest, FillsEveryByte) {
    EXPECT_TRUE(Platform::GetSystemRandomBytes(nullptr, 0));
    EXPECT_FALSE(Platform::GetSystemRandomBytes(nullptr, 4));
    // Two large draws: not all zero, and not equal.
    uint8 a[4096], b[4096];
    std::memset(a, 0, sizeof a);
    std::memset(b, 0, sizeof b);
    ASSERT_TRUE(Platform::GetSystemRandomBytes(a, sizeof a));
    ASSERT_TRUE(Platform::GetSystemRandomBytes(b, sizeof b));
    EXPECT_NE(std::memcmp(a, b, sizeof a), 0);
    // Each byte value turns up somewhere in 4096 random bytes (failure odds ~1e-5 per value... so
    // check only that many distinct values appear).
    std::set<uint8> values(a, a + sizeof a);
    EXPECT_GT(values.size(), 200u);
}

TEST(UniqueIdTest, RecordIsFullyWritten) {
    // Fill with a marker first: every byte must be overwritten, and the bytes
    // that carry no field must be zero rather than whatever was there.
    uint8 record[kUniqueIdRecordSize];
    std::memset(record, 0xA5, sizeof record);
    BuildUniqueIdRecord(record);
    struct Gap {
        uint32 offset, size;
    };
    for (Gap gap : {Gap{40, 28}, Gap{76, 4}}) {
        for (uint32 i = gap.offset; i < gap.offset + gap.size; ++i) EXPECT_EQ(record[i], 0) << "byte " << i;
    }
    // The computer name is zero padded after its length.
    uint32 nameLength = record[92] | record[93] << 8 | record[94] << 16 | uint32(record[95]) << 24;
    ASSERT_LT(nameLength, 16u);
    for (uint32 i = 96 + nameLength; i < kUniqueIdRecordSize; ++i) EXPECT_EQ(record[i], 0) << "byte " << i;

    // The random part and the sequence change from draw to draw.
    uint8 again[kUniqueIdRecordSize];
    BuildUniqueIdRecord(again);
    EXPECT_NE(std::memcmp(record, again, 32), 0) << "random part";
    EXPECT_NE(std::memcmp(record + 32, again + 32, 8), 0) << "sequence";
    EXPECT_EQ(std::memcmp(record + 96, again + 96, 16), 0) << "same machine, same name";
}

TEST(UniqueIdTest, TextIs32UpperCaseHexDigits) {
    String id;
    EXPECT_EQ(&MakeUniqueId(id), &id);
    ASSERT_EQ(id.Length(), kUniqueIdTextLength);
    for (uint32 i = 0; i < id.Length(); ++i) {
        char c = id[i];
        EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')) << id.c_str();
    }
    uint8 digest[kUniqueIdDigestSize];
    EXPECT_TRUE(MakeUniqueIdDigest(digest));
    String replaced("previous text that is longer than thirty-two characters");
    MakeUniqueId(replaced);
    EXPECT_EQ(replaced.Length(), kUniqueIdTextLength) << "the text is replaced, not appended";
}

TEST(UniqueIdTest, UniqueAcrossManyDrawsAndThreads) {
    constexpr int kThreads = 4;
    constexpr int kPerThread = 5000;
    std::vector<std::vector<std::string>> results(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&results, t] {
            String id;
            results[t].reserve(kPerThread);
            for (int i = 0; i < kPerThread; ++i) results[t].emplace_back(MakeUniqueId(id).c_str());
        });
    }
    for (std::thread& th : threads) th.join();
    std::set<std::string> all;
    for (const auto& list : results) all.insert(list.begin(), list.end());
    EXPECT_EQ(all.size(), size_t(kThreads) * kPerThread);
}

}  // namespace
