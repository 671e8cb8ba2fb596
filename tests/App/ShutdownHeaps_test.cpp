// End to end: the real program, started as a smoke run of the server frame,
// ends with status 0 and gives every heap back. The build names the
// executable (NS_PROGRAM).
#include <gtest/gtest.h>

#include <string>
#include <unistd.h>
#include <vector>

#include "App/support/RunProgram.h"

namespace {

std::string FindProgram() {
    const std::string path = NS_PROGRAM;
    return access(path.c_str(), X_OK) == 0 ? path : std::string();
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

bool HasLine(const std::vector<std::string>& lines, const std::string& line) {
    for (const std::string& l : lines)
        if (l == line) return true;
    return false;
}

TEST(ShutdownHeaps, SmokeRunEndsWithEveryHeapFreed) {
    const std::string program = FindProgram();
    ASSERT_FALSE(program.empty()) << "novaspire not found: " NS_PROGRAM;
    const RunResult run = RunProgram(program, {"-config:/Configs/System/ServerSmoke", "-smoke"});
    ASSERT_EQ(run.status, 0) << run.output;
    const std::vector<std::string> lines = Lines(run.output);

    // The heaps that the frame's services fill are reported empty one by
    // one, and finally the whole allocator ("All memory was freed!" comes
    // only when no heap that counts holds a block).
    for (const char* heap : {"Framework", "SmartPtr", "PropertyData", "ResourceMgr", "Cache", "Deps", "String", "Temp",
                             "Internal"}) {
        const std::string line = std::string("Sys [Info]: All ") + heap + " memory was freed!";
        EXPECT_TRUE(HasLine(lines, line)) << "missing \"" << line << "\" in:\n" << run.output;
    }
    EXPECT_TRUE(HasLine(lines, "Sys [Info]: All memory was freed!")) << run.output;
    EXPECT_TRUE(HasLine(lines, "Sys [Info]: All smart pointers were destroyed!")) << run.output;
    // The tally taken while the services still run says so; nothing is
    // reported as left after shutdown when every handle was destroyed.
    EXPECT_NE(run.output.find("SmartPtr nodes in use before the services shut down: "), std::string::npos)
        << run.output;
    EXPECT_EQ(run.output.find("after shutdown"), std::string::npos) << run.output;

    // The heap summary is the last line; what it still counts is the symbol
    // table, which lives for the whole process by design and is no heap of
    // the all-freed check.
    ASSERT_FALSE(lines.empty());
    const std::string& last = lines.back();
    EXPECT_EQ(last.rfind("[Heap: ", 0), 0u) << run.output;
    // Nothing is freed after the all-freed line but the summary follows it.
    size_t allFreed = lines.size();
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i] == "Sys [Info]: All memory was freed!") allFreed = i;
    ASSERT_LT(allFreed, lines.size());
    for (size_t i = allFreed + 1; i + 1 < lines.size(); ++i)
        EXPECT_EQ(lines[i].find("memory was freed"), std::string::npos) << "a heap was used again: " << lines[i];
}

}  // namespace
