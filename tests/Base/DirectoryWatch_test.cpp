#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Base/Platform/DirectoryWatch.h"
#include "Base/Platform/ChildProcess.h"
#include "Base/Array.h"
#include "Base/String.h"
#include "Base/Symbol.h"
#include "support/TempFolder.h"

namespace {

std::string Text(const ScopedPath& p) { return std::string(p.mScope.c_str()) + p.mName.c_str(); }

class DirectoryWatchTest : public ::testing::Test {
protected:
    TempFolder root;

    void SetUp() override {
        ASSERT_TRUE(root.IsValid());
        root.MakeFolder("Configs");
        root.Write("Textures/Sub/old.png", "old");
        root.MakeFolder("Temp");
        root.MakeFolder("Cache");
    }
    void TearDown() override {
        while (IsDirectoryWatchRunning()) StopDirectoryWatch();
    }

    // Lets completions run until marker (an engine path) has been reported,
    // collecting every report on the way. The attempts only bound a failing
    // test; a passing one ends as soon as the marker arrives.
    std::multiset<std::string> CollectUntil(const std::string& marker) {
        std::multiset<std::string> seen;
        for (int attempt = 0; attempt < 200 && !seen.count(marker); ++attempt) {
            SleepAlertable(50);
            Array<ScopedPath> changed;
            if (TakeChangedFiles(changed))
                for (const ScopedPath& p : changed) seen.insert(Text(p));
        }
        return seen;
    }
};

}  // namespace

TEST_F(DirectoryWatchTest, ReportsWrittenFilesOnceAndSkipsTheRest) {
    StartDirectoryWatchIn(root.Str());
    ASSERT_TRUE(IsDirectoryWatchRunning());
    EXPECT_GE(GetDirectoryWatchFolderCount(), 3u);  // Configs, Textures, Textures/Sub

    for (int i = 0; i < 3; ++i) root.Write("Configs/NE.cfg", "v" + std::to_string(i));
    root.Write("Textures/Sub/new.png", "png");
    root.Write("Configs/scratch.TMP", "temporary");          // temporaries are skipped
    root.Write("Configs/gone.txt", "x");                     // deleted before the frame
    std::remove((root / "Configs/gone.txt").c_str());
    root.MakeFolder("Configs/Folder");                       // folders are skipped
    root.Write("Temp/t.txt", "x");                           // excluded folder
    root.Write("Cache/c.txt", "x");                          // excluded folder
    root.Write("loose.txt", "x");                            // directly in the root
    root.Write("Configs/zz_marker.txt", "x");

    std::multiset<std::string> seen = CollectUntil("/Configs/zz_marker.txt");
    EXPECT_EQ(seen, (std::multiset<std::string>{"/Configs/NE.cfg", "/Textures/Sub/new.png", "/Configs/zz_marker.txt"}));
}

TEST_F(DirectoryWatchTest, SplitsIntoFolderAndName) {
    StartDirectoryWatchIn(root.Str());
    root.Write("Textures/Sub/leaf.dds", "x");
    Array<ScopedPath> changed;
    for (int attempt = 0; attempt < 200 && changed.IsEmpty(); ++attempt) {
        SleepAlertable(50);
        TakeChangedFiles(changed);
    }
    ASSERT_EQ(changed.Size(), 1u);
    EXPECT_STREQ(changed[0].mScope.c_str(), "/Textures/Sub/");
    EXPECT_STREQ(changed[0].mName.c_str(), "leaf.dds");
    // Already in the array: not added again.
    root.Write("Textures/Sub/leaf.dds", "y");
    root.Write("Textures/Sub/marker", "x");
    for (int attempt = 0; attempt < 200 && changed.Size() < 2; ++attempt) {
        SleepAlertable(50);
        TakeChangedFiles(changed);
    }
    ASSERT_EQ(changed.Size(), 2u);
    EXPECT_EQ(Text(changed[1]), "/Textures/Sub/marker");
}

TEST_F(DirectoryWatchTest, NewFoldersAreWatchedToo) {
    StartDirectoryWatchIn(root.Str());
    root.Write("Configs/Levels/Deep/early.lvl", "x");  // may land before the folder's own watch
    std::multiset<std::string> seen = CollectUntil("/Configs/Levels/Deep/early.lvl");
    EXPECT_EQ(seen.count("/Configs/Levels/Deep/early.lvl"), 1u);
    root.Write("Configs/Levels/Deep/late.lvl", "x");
    seen = CollectUntil("/Configs/Levels/Deep/late.lvl");
    EXPECT_EQ(seen, (std::multiset<std::string>{"/Configs/Levels/Deep/late.lvl"}));

    // A folder moved in from outside the tree is watched as well.
    root.Write("outside/Moved/m.txt", "x");
    ASSERT_EQ(rename((root / "outside/Moved").c_str(), (root / "Configs/Moved").c_str()), 0);
    seen = CollectUntil("/Configs/Moved/m.txt");
    EXPECT_EQ(seen.count("/Configs/Moved/m.txt"), 1u);
    root.Write("Configs/Moved/after.txt", "x");
    seen = CollectUntil("/Configs/Moved/after.txt");
    EXPECT_EQ(seen.count("/Configs/Moved/after.txt"), 1u);
}

TEST_F(DirectoryWatchTest, LostNotificationsLeadToARescan) {
    StartDirectoryWatchIn(root.Str());
    root.Write("Configs/lost.cfg", "x");
    root.Write("Configs/LostFolder/inside.cfg", "x");
    SimulateDirectoryWatchOverflow();  // this round's notifications are dropped
    std::multiset<std::string> seen = CollectUntil("/Configs/LostFolder/inside.cfg");
    EXPECT_EQ(GetDirectoryWatchRescanCount(), 1u);
    EXPECT_EQ(seen.count("/Configs/lost.cfg"), 1u);
    EXPECT_EQ(seen.count("/Configs/LostFolder/inside.cfg"), 1u);
    // The folder whose creation was lost is watched after the rescan.
    root.Write("Configs/LostFolder/after.cfg", "x");
    seen = CollectUntil("/Configs/LostFolder/after.cfg");
    EXPECT_EQ(seen.count("/Configs/LostFolder/after.cfg"), 1u);
}

TEST_F(DirectoryWatchTest, RealQueueOverflowIsRecovered) {
    // Fill the system's notification queue past its limit while nothing reads it.
    long limit = 0;
    if (FILE* f = std::fopen("/proc/sys/fs/inotify/max_queued_events", "r")) {
        if (std::fscanf(f, "%ld", &limit) != 1) limit = 0;
        std::fclose(f);
    }
    if (limit <= 0 || limit > 200000) GTEST_SKIP() << "queue limit " << limit << " is impractical to fill";
    StartDirectoryWatchIn(root.Str());
    root.Write("Configs/a.cfg", "a");
    root.Write("Configs/b.cfg", "b");
    const std::string a = root / "Configs/a.cfg", b = root / "Configs/b.cfg";
    for (long i = 0; i <= limit; ++i) {
        // Alternating names keep the system from merging repeated notifications.
        utimensat(AT_FDCWD, (i % 2 ? a : b).c_str(), nullptr, 0);
    }
    root.Write("Configs/LostFolder/inside.cfg", "x");
    std::multiset<std::string> seen = CollectUntil("/Configs/LostFolder/inside.cfg");
    EXPECT_GE(GetDirectoryWatchRescanCount(), 1u);
    EXPECT_EQ(seen.count("/Configs/LostFolder/inside.cfg"), 1u);
    EXPECT_EQ(seen.count("/Configs/a.cfg"), 1u);
    root.Write("Configs/LostFolder/after.cfg", "x");
    seen = CollectUntil("/Configs/LostFolder/after.cfg");
    EXPECT_EQ(seen.count("/Configs/LostFolder/after.cfg"), 1u);
}

TEST_F(DirectoryWatchTest, StopsAndStartsNest) {
    Array<ScopedPath> changed;
    EXPECT_FALSE(TakeChangedFiles(changed));  // never started
    EXPECT_TRUE(changed.IsEmpty());

    // A stop without a start leaves the next start without effect.
    StopDirectoryWatch();
    StartDirectoryWatchIn(root.Str());
    EXPECT_FALSE(IsDirectoryWatchRunning());
    StartDirectoryWatchIn(root.Str());
    EXPECT_TRUE(IsDirectoryWatchRunning());

    // The program's own writes between a stop and a start are not reported.
    StopDirectoryWatch();
    EXPECT_FALSE(TakeChangedFiles(changed));
    root.Write("Configs/own.cfg", "saved by the program");
    StartDirectoryWatchIn(root.Str());
    root.Write("Configs/marker.cfg", "x");
    std::multiset<std::string> seen = CollectUntil("/Configs/marker.cfg");
    EXPECT_EQ(seen, (std::multiset<std::string>{"/Configs/marker.cfg"}));

    StopDirectoryWatch();
    EXPECT_FALSE(IsDirectoryWatchRunning());
}
