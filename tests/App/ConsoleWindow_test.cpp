#include "App/System/ConsoleWindow.h"

#include <gtest/gtest.h>

#include "App/System/CmdLine.h"
#include "support/ChildProcess.h"

namespace {

TEST(ConsoleWindowTest, OpeningNeverFailsAndClosingForgetsTheConsole) {
    // Headless runs have no terminal: the console stays closed, yet opening
    // answers true and writes go nowhere.
    EXPECT_TRUE(OpenConsoleWindow());
    EXPECT_TRUE(OpenConsoleWindow());
    ConsoleWrite("console test\n");
    SetConsoleWindowTitle("Tests 0% complete");
    CloseConsoleWindow();
    EXPECT_FALSE(IsConsoleOpen());
    ConsoleWrite("after close\n");
    CloseConsoleWindow();
}

TEST(ConsoleWindowTest, StopEventsEndTheRunWithStatus2) {
    struct Case {
        int32 event;
        bool handled;
    };
    const Case cases[] = {
        {kConsoleCtrlC, true},  {kConsoleBreak, true}, {kConsoleClose, true}, {kConsoleLogoff, true},
        {kConsoleShutdown, true}, {3, false},          {4, false},            {-1, false},
    };
    for (const Case& c : cases) {
        // The exit status only rises, so each event is tried in a child.
        const int status = RunInChild([&c] {
            if (ConsoleCtrlHandler(c.event) != c.handled) return 10;
            return GetExitCode() == (c.handled ? 2 : 0) ? 0 : 11;
        });
        EXPECT_EQ(status, 0) << "event " << c.event;
    }
}

}  // namespace
