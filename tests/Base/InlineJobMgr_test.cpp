// The job-manager choice and the single-buffer helpers.
#include <gtest/gtest.h>

#include "Base/InlineJobMgr.h"

namespace {

struct Seen {
    uint32 outCount = 99, inCount = 99, paramCount = 99;
    const void* in0 = nullptr;
    void* out0 = nullptr;
    uint32 inSize0 = 0, outSize0 = 0;
    uint32 runs = 0;
};
Seen gSeen;

int32 Recorder(uint32 outCount, void* const* outPtrs, uint32* outSizes, uint32 inCount, const void* const* inPtrs,
               const uint32* inSizes, uint32 paramCount, const uint64* params) {
    ++gSeen.runs;
    gSeen.outCount = outCount;
    gSeen.inCount = inCount;
    gSeen.paramCount = paramCount;
    gSeen.out0 = outCount ? outPtrs[0] : nullptr;
    gSeen.outSize0 = outCount ? outSizes[0] : 0;
    gSeen.in0 = inCount ? inPtrs[0] : nullptr;
    gSeen.inSize0 = inCount ? inSizes[0] : 0;
    // Empty lists come as null.
    if ((outCount == 0) != (outPtrs == nullptr) || (inCount == 0) != (inPtrs == nullptr) ||
        (paramCount == 0) != (params == nullptr))
        return -7;
    return 42;
}

JobType gRecorderType = {"InlineJobMgrTestRecorder", &Recorder, 0, 0};

TEST(InlineJobMgr, SelectionByKindAndProcessorCount) {
    const struct {
        int32 kind;
        uint32 processors;
        int32 mode;
    } cases[] = {
        {kJobMgrAuto, 1, kJobMgrInline},  {kJobMgrAuto, 4, kJobMgrThreaded}, {kJobMgrThreaded, 1, kJobMgrThreaded},
        {kJobMgrInline, 8, kJobMgrInline}, {5, 8, kJobMgrInline},            {-1, 8, kJobMgrInline},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind * 100 + int32(c.processors));
        SelectJobMgr(c.kind, c.processors);
        EXPECT_EQ(GetJobMgr()->GetMode(), c.mode);
        EXPECT_EQ(IsInlineJobMgrCurrent(), c.mode == kJobMgrInline);
    }
    JobMgr* inlineMgr = GetJobMgr();
    SelectJobMgr(kJobMgrInline, 8);
    EXPECT_EQ(GetJobMgr(), inlineMgr);  // the inline manager is one object for the run
    SelectJobMgr(kJobMgrThreaded, 2);
    ShutdownJobMgr();
    EXPECT_TRUE(IsInlineJobMgrCurrent());
    EXPECT_EQ(GetJobMgr(), inlineMgr);
}

TEST(InlineJobMgr, SubmitBuffersPutsInputAndOutputInTheirListsOnlyWhenComplete) {
    ShutdownJobMgr();
    JobMgr* mgr = GetJobMgr();
    uint8 in[4] = {1, 2, 3, 4};
    uint8 out[8] = {};
    const struct {
        const void* input;
        uint32 inputSize;
        void* output;
        uint32 outputSize;
        uint32 inCount;
        uint32 outCount;
    } cases[] = {
        {in, 4, out, 8, 1, 1},
        {in, 0, out, 8, 0, 1},       // a pointer without a size is no buffer
        {nullptr, 4, out, 8, 0, 1},  // nor a size without a pointer
        {in, 4, nullptr, 0, 1, 0},
        {nullptr, 0, nullptr, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.inputSize * 10 + c.outputSize);
        gSeen = Seen();
        JobCounter* counter = mgr->AllocCounter();
        ASSERT_NE(counter, nullptr);
        EXPECT_EQ(SubmitBuffers(mgr, counter, &gRecorderType, c.input, c.inputSize, c.output, c.outputSize), 1);
        EXPECT_EQ(gSeen.runs, 0u);  // inline: nothing runs before the wait
        mgr->Wait(counter);
        EXPECT_EQ(counter, nullptr);
        ASSERT_EQ(gSeen.runs, 1u);
        EXPECT_EQ(gSeen.inCount, c.inCount);
        EXPECT_EQ(gSeen.outCount, c.outCount);
        EXPECT_EQ(gSeen.paramCount, 0u);
        if (c.inCount) {
            EXPECT_EQ(gSeen.in0, c.input);
            EXPECT_EQ(gSeen.inSize0, c.inputSize);
        }
        if (c.outCount) {
            EXPECT_EQ(gSeen.out0, c.output);
            EXPECT_EQ(gSeen.outSize0, c.outputSize);
        }
    }
    // Without a manager the current one is used; without a counter the job
    // runs at once and its result comes back.
    gSeen = Seen();
    EXPECT_EQ(SubmitBuffers(nullptr, nullptr, &gRecorderType, in, 4, out, 8), 42);
    EXPECT_EQ(gSeen.runs, 1u);
}

TEST(InlineJobMgr, RunKernelCallsAtOnceWithNullForEmptyLists) {
    gSeen = Seen();
    void* outs[1] = {nullptr};
    uint32 sizes[1] = {0};
    uint64 params[2] = {1, 2};
    EXPECT_EQ(RunKernel(&Recorder, 0, outs, sizes, 0, nullptr, nullptr, 2, params), 42);
    EXPECT_EQ(gSeen.paramCount, 2u);
    EXPECT_EQ(RunKernel(nullptr, 0, nullptr, nullptr, 0, nullptr, nullptr, 0, nullptr), 0);
}

}  // namespace
