// Multi-part asynchronous reads: consecutive ranges of a file land in their
// own buffers through one read, each part reports the bytes it got (short or
// none past the end of the file), and a read that cannot be issued is refused
// as a whole. Both service modes run the same cases.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/Platform/AsyncRead.h"
#include "support/TempFolder.h"

namespace {

struct PartResult {
    int32 calls = 0;
    int32 error = -1;
    uint32 bytes = 0;
};

void Record(void* context, int32 error, uint32 bytes) {
    PartResult* r = static_cast<PartResult*>(context);
    ++r->calls;
    r->error = error;
    r->bytes = bytes;
}

std::string Content(size_t size) {
    std::string text(size, '\0');
    for (size_t i = 0; i < size; ++i) text[i] = char('a' + (i * 7 + i / 251) % 26);
    return text;
}

class AsyncReadParts : public ::testing::TestWithParam<int32> {
protected:
    void SetUp() override {
        mFolder.Write("data.bin", mContent);
        mFile = Platform::OpenAsyncFile((mFolder / "data.bin").c_str());
        mService = Platform::CreateAsyncReadService(GetParam());
        ASSERT_NE(mFile, nullptr);
        ASSERT_NE(mService, nullptr);
    }
    void TearDown() override {
        Platform::DestroyAsyncReadService(mService);
        Platform::CloseAsyncFile(mFile);
    }
    // Runs completions until count of them ran.
    void RunCompletions(uint32 count) {
        uint32 ran = 0;
        for (int i = 0; i < 1000 && ran < count; ++i) ran += Platform::RunAsyncReadCompletions(mService, 100);
        EXPECT_EQ(ran, count);
    }

    TempFolder mFolder;
    std::string mContent = Content(10000);
    Platform::AsyncFile* mFile = nullptr;
    Platform::AsyncReadService* mService = nullptr;
};

TEST_P(AsyncReadParts, EachPartGetsItsRangeAndItsOwnCompletion) {
    struct Case {
        const char* name;
        uint64 offset;
        std::vector<uint32> sizes;
        std::vector<uint32> expectBytes;  // what each part gets
    };
    const Case cases[] = {
        {"inside the file", 100, {4000, 1, 2999}, {4000, 1, 2999}},
        {"the last part short at the end", 6000, {3000, 3000}, {3000, 1000}},
        {"parts past the end get nothing", 9000, {500, 800, 700}, {500, 500, 0}},
        {"empty parts between others", 0, {10, 0, 10}, {10, 0, 10}},
        {"wholly past the end", 20000, {64}, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint64 callsBefore = Platform::GetAsyncReadCalls(mService);
        const uint64 issuedBefore = Platform::GetAsyncReadsIssued(mService);
        const size_t n = c.sizes.size();
        std::vector<std::string> buffers(n);
        std::vector<PartResult> results(n);
        std::vector<Platform::AsyncReadPart> parts(n);
        for (size_t i = 0; i < n; ++i) {
            buffers[i].assign(c.sizes[i] + 1, '#');
            parts[i] = {buffers[i].data(), c.sizes[i], &Record, &results[i]};
        }
        ASSERT_TRUE(Platform::IssueAsyncReadParts(mService, mFile, c.offset, parts.data(), uint32(n)));
        EXPECT_EQ(Platform::GetAsyncReadCalls(mService), callsBefore + 1);
        EXPECT_EQ(Platform::GetAsyncReadsIssued(mService), issuedBefore + n);
        RunCompletions(uint32(n));
        uint64 at = c.offset;
        for (size_t i = 0; i < n; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(results[i].calls, 1);
            EXPECT_EQ(results[i].error, 0);
            ASSERT_EQ(results[i].bytes, c.expectBytes[i]);
            EXPECT_EQ(buffers[i].substr(0, c.expectBytes[i]),
                      at < mContent.size() ? mContent.substr(size_t(at), c.expectBytes[i]) : std::string());
            EXPECT_EQ(buffers[i][c.sizes[i]], '#') << "written past its part";
            at += c.sizes[i];
        }
    }
}

TEST_P(AsyncReadParts, ReadsThatCannotBeIssuedAreRefusedWhole) {
    char a[16], b[16];
    PartResult ra, rb;
    const Platform::AsyncReadPart good = {a, sizeof(a), &Record, &ra};
    const Platform::AsyncReadPart noBuffer = {nullptr, 16, &Record, &rb};
    const Platform::AsyncReadPart noCompletion = {b, sizeof(b), nullptr, &rb};
    std::vector<Platform::AsyncReadPart> tooMany(Platform::kAsyncReadMaxParts + 1, good);
    const Platform::AsyncReadPart withBadBuffer[] = {good, noBuffer};
    const Platform::AsyncReadPart withBadCompletion[] = {good, noCompletion};

    EXPECT_FALSE(Platform::IssueAsyncReadParts(mService, mFile, 0, withBadBuffer, 2));
    EXPECT_FALSE(Platform::IssueAsyncReadParts(mService, mFile, 0, withBadCompletion, 2));
    EXPECT_FALSE(Platform::IssueAsyncReadParts(mService, mFile, 0, &good, 0));
    EXPECT_FALSE(Platform::IssueAsyncReadParts(mService, mFile, 0, tooMany.data(), uint32(tooMany.size())));
    EXPECT_FALSE(Platform::IssueAsyncReadParts(mService, nullptr, 0, &good, 1));
    EXPECT_EQ(Platform::GetAsyncReadsIssued(mService), 0u);
    EXPECT_EQ(Platform::GetAsyncReadCalls(mService), 0u);
    Platform::WaitAsyncReadsIdle(mService);
    EXPECT_EQ(Platform::RunAsyncReadCompletions(mService, 0), 0u);
    EXPECT_EQ(ra.calls + rb.calls, 0);
}

INSTANTIATE_TEST_SUITE_P(Modes, AsyncReadParts,
                         ::testing::Values(int32(Platform::kAsyncReadThreaded), int32(Platform::kAsyncReadInline)),
                         [](const ::testing::TestParamInfo<int32>& info) {
                             return info.param == Platform::kAsyncReadInline ? "Inline" : "Threaded";
                         });

}  // namespace
