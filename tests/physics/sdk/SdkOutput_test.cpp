#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "physics/sdk/SdkOutput.h"

namespace {

// The lines of the "Phys" channel written while it lives, without time stamps.
class SdkOutputLines {
public:
    SdkOutputLines() { AddLogSink(&Collect, this); }
    ~SdkOutputLines() { RemoveLogSink(&Collect, this); }
    std::vector<std::string> mLines;

private:
    static void Collect(void* self, const char* line) {
        std::string text = line;
        const size_t at = text.find("Phys [");
        if (at == std::string::npos) return;
        static_cast<SdkOutputLines*>(self)->mLines.push_back(text.substr(at));
    }
};

}  // namespace

TEST(SdkOutputStream, RepeatsAreFoldedIntoOneLine) {
    struct RepeatCase {
        const char* name;
        std::vector<std::pair<int32, const char*>> reports;
        std::vector<std::string> expected;
    };
    const RepeatCase cases[] = {
        {"five times, then another",
         {{202, "bad shape"}, {202, "bad shape"}, {202, "bad shape"}, {202, "bad shape"}, {202, "bad shape"},
          {203, "other"}},
         {"Phys [Error]: bad shape\n", "Phys [Error]: bad shape (4 times)\n", "Phys [Error]: other\n"}},
        {"twice, then another", {{202, "once"}, {202, "once"}, {206, "warned"}},
         {"Phys [Error]: once\n", "Phys [Info]: warned\n"}},
        {"a longer text counts as a repeat", {{205, "actor"}, {205, "actor 12"}, {205, "actor 13"}, {202, "done"}},
         {"Phys [Info]: actor\n", "Phys [Error]: actor (2 times)\n", "Phys [Error]: done\n"}},
    };
    for (const RepeatCase& c : cases) {
        SCOPED_TRACE(c.name);
        PhysicsOutputStream stream;
        SdkOutputLines lines;
        for (const auto& report : c.reports) stream.ReportError(report.first, report.second, "file.cpp", 1);
        EXPECT_EQ(lines.mLines, c.expected);
    }
    PhysicsOutputStream stream;
    EXPECT_EQ(stream.ReportAssertViolation("x", "f", 2), 0);
}

TEST(PhysicsWarnings, TheSinkKeepsTheLatestAndLogsEachNewText) {
    PhysicsWarningSink sink;
    SdkOutputLines lines;
    sink.Warn(String("Ignoring invalid shape for A"));
    sink.Warn(String("Ignoring invalid shape for A"));
    sink.Warn(String("Ignoring invalid shape for B"));
    sink.Warn(String("Ignoring invalid shape for A"));
    EXPECT_EQ(sink.GetLatest(), "Ignoring invalid shape for A");
    EXPECT_EQ(sink.GetCount(), 3u);
    const std::vector<std::string> expected = {"Phys [Warning]: Ignoring invalid shape for A\n",
                                               "Phys [Warning]: Ignoring invalid shape for B\n",
                                               "Phys [Warning]: Ignoring invalid shape for A\n"};
    EXPECT_EQ(lines.mLines, expected);
    sink.Clear();
    EXPECT_EQ(sink.GetCount(), 0u);
    EXPECT_EQ(&GetPhysicsWarnings(), &GetPhysicsWarnings());
}
