// Assertions are checked here whatever the build type.
#undef NDEBUG
#include "Base/Assert.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Base/Log.h"

namespace {

AssertRecord gLast;
int gCalls = 0;

bool RecordAndContinue(const AssertRecord& record) {
    gLast = record;
    ++gCalls;
    return false;
}

class AssertTest : public ::testing::Test {
protected:
    void SetUp() override {
        gCalls = 0;
        SetAssertHandler(&RecordAndContinue);
    }
    void TearDown() override { SetAssertHandler(nullptr); }
};

int CheckPositive(int value) {
    NS_ASSERT(value > 0);
    return value;
}

TEST_F(AssertTest, FailedConditionReachesTheInstalledHandler) {
    EXPECT_EQ(CheckPositive(3), 3);
    EXPECT_EQ(gCalls, 0);
    const int line = __LINE__ - 7;  // the NS_ASSERT line in CheckPositive
    EXPECT_EQ(CheckPositive(-1), -1);  // the handler chose to continue
    ASSERT_EQ(gCalls, 1);
    EXPECT_STREQ(gLast.Expression, "value > 0");
    EXPECT_STREQ(gLast.Function, "CheckPositive");
    EXPECT_NE(std::strstr(gLast.File, "Assert_test.cpp"), nullptr);
    EXPECT_EQ(gLast.Line, line);
    EXPECT_FALSE(gLast.Fatal);
    EXPECT_NE(gLast.ReturnAddress, 0u);
}

TEST_F(AssertTest, ConditionIsEvaluatedOnce) {
    int evaluations = 0;
    NS_ASSERT(++evaluations == 1);
    EXPECT_EQ(evaluations, 1);
    EXPECT_EQ(gCalls, 0);
}

TEST_F(AssertTest, HandlerCanBeRestored) {
    EXPECT_EQ(GetAssertHandler(), &RecordAndContinue);
    SetAssertHandler(nullptr);
    EXPECT_EQ(GetAssertHandler(), &DefaultAssertHandler);
}

TEST(AssertText, ReportLine) {
    struct Case {
        const char* function;
        const char* expect;
    };
    const Case cases[] = {
        {"Load", "Assert [Error]: Res.cpp(12): Assertion failed in Load(): (p != nullptr)\n"},
        {nullptr, "Assert [Error]: Res.cpp(12): Assertion failed: (p != nullptr)\n"},
    };
    for (const Case& c : cases) {
        const AssertRecord record{0, 0, 0, "p != nullptr", c.function, "Res.cpp", 12, false};
        char text[256];
        EXPECT_EQ(FormatAssertText(text, sizeof(text), record), std::strlen(c.expect));
        EXPECT_STREQ(text, c.expect);
    }
    // A long expression is cut to the 256-byte buffer and still ends the line.
    const std::string longExpr(400, 'e');
    const AssertRecord record{0, 0, 0, longExpr.c_str(), "F", "f.cpp", 1, false};
    char text[256];
    EXPECT_EQ(FormatAssertText(text, sizeof(text), record), 255u);
    EXPECT_EQ(text[254], '\n');
}

TEST(AssertDeathTest, DefaultHandlerLogsAndAborts) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            SetLogOutput(nullptr);
            SetLogTimeStamps(true);
            int zero = 0;
            NS_ASSERT(zero == 1);
        },
        "Assert \\[Error\\]: .*Assert_test\\.cpp\\([0-9]+\\): Assertion failed in TestBody\\(\\): \\(zero == 1\\)");
}

}  // namespace
