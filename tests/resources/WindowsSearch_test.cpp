#include "resources/WindowsSearch.h"

#include <gtest/gtest.h>

#include <string>

#include "../support/FakeSearchIndex.h"
#include "types/Setting.h"

namespace {

// Puts both lookup settings back after each test.
class WindowsSearchTest : public ::testing::Test {
protected:
    void TearDown() override {
        gWindowsSearchEnabled.Set(true);
        gAddNovaspireToWindowsSearch.Set(true);
    }

    FakeSearchIndex index;
};

std::string Messages(const WindowsSearch& search) { return search.GetMessages().CStr(); }

TEST_F(WindowsSearchTest, DisabledAsksNothingAndSaysSoExactly) {
    gWindowsSearchEnabled.Set(false);
    WindowsSearch search(index);
    search.SetRoot("/r/");
    EXPECT_FALSE(search.Init());
    EXPECT_EQ(Messages(search), "WindowsSearch is disabled though config.");
    String path;
    EXPECT_FALSE(search.NextResult(path));
    EXPECT_FALSE(search.IsReady());
    EXPECT_TRUE(index.lastQuery.empty());
}

TEST_F(WindowsSearchTest, PreparationFailuresLeaveTheirMessageAndNoQuery) {
    struct Case {
        const char* what;
        void (*set)(FakeSearchIndex&);
        const char* message;
    };
    const Case cases[] = {
        {"service stopped", [](FakeSearchIndex& f) { f.service = SearchServiceState::Stopped; },
         "Windows Search service is not running\n"},
        {"no service manager", [](FakeSearchIndex& f) { f.service = SearchServiceState::NoServiceManager; },
         "Cant open service manager\n"},
        {"no status", [](FakeSearchIndex& f) { f.service = SearchServiceState::StatusUnavailable; },
         "Cant query Windows Search status\n"},
        {"low disk",
         [](FakeSearchIndex& f) {
             f.status.status = SearchCatalogStatus::kPaused;
             f.status.pausedReason = SearchCatalogStatus::kReasonLowDisk;
         },
         "Too low disk space to perform Windows Search!\n"},
        {"still indexing", [](FakeSearchIndex& f) { f.notificationQueue = 3; }, "The catalog is still indexing\n"},
        {"high priority queue", [](FakeSearchIndex& f) { f.highPriorityQueue = 1; },
         "The catalog is still indexing\n"},
        {"no catalog", [](FakeSearchIndex& f) { f.catalogPresent = false; },
         "Cant find Search manager\nAdd current root to Windows Search failed!\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeSearchIndex fake;
        fake.rules.push_back({"file:///R:/Root/", true});
        c.set(fake);
        WindowsSearch search(fake);
        search.SetRoot("R:/Root/");
        EXPECT_FALSE(search.Init());
        EXPECT_FALSE(search.IsReady());
        EXPECT_EQ(Messages(search), c.message);
        EXPECT_TRUE(fake.lastQuery.empty());
    }
}

TEST_F(WindowsSearchTest, DefaultProviderHasNoServiceSoTheCallerCrawls) {
    WindowsSearch search;
    search.SetRoot("/root/");
    EXPECT_FALSE(search.Init());
    EXPECT_FALSE(search.IsReady());
    EXPECT_EQ(Messages(search), "Cant open Windows Search service\n");
}

TEST_F(WindowsSearchTest, RootScopeRuleIsAddedOnlyWhenNoInclusionRuleCoversIt) {
    struct Case {
        const char* what;
        std::vector<SearchScopeRule> rules;
        bool addSetting;
        size_t added;
    };
    const Case cases[] = {
        {"no rules", {}, true, 1},
        {"same url in other case", {{"FILE:///r:/ROOT/", true}}, true, 0},
        {"exclusion rule only", {{"file:///R:/Root/", false}}, true, 1},
        {"other folder", {{"file:///R:/Other/", true}}, true, 1},
        {"setting off", {}, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gAddNovaspireToWindowsSearch.Set(c.addSetting);
        FakeSearchIndex fake;
        fake.rules = c.rules;
        WindowsSearch search(fake);
        search.SetRoot("R:/Root/");
        EXPECT_TRUE(search.Init()) << Messages(search);
        ASSERT_EQ(fake.addedRules.size(), c.added);
        if (c.added) {
            EXPECT_EQ(fake.addedRules[0], "file:///R:/Root/");
            EXPECT_EQ(fake.saves, 1);
            EXPECT_EQ(fake.reindexed, 1);
        }
    }
}

TEST_F(WindowsSearchTest, RootRefusals) {
    {
        WindowsSearch search(index);
        EXPECT_FALSE(search.Init());
        EXPECT_EQ(Messages(search),
                  "ResourceRoot empty, can not add current root to Windows Search\n"
                  "Add current root to Windows Search failed!\n");
    }
    // "file:///" is 8 units: a root of 1015 more fills the buffer with its
    // terminator; one more does not fit and is refused whole.
    struct Case {
        size_t rootLength;
        bool accepted;
    };
    for (const Case c : {Case{1015, true}, Case{1016, false}, Case{4000, false}}) {
        SCOPED_TRACE(c.rootLength);
        FakeSearchIndex fake;
        WindowsSearch search(fake);
        search.SetRoot(String(c.rootLength, 'a'));
        EXPECT_EQ(search.Init(), c.accepted);
        EXPECT_EQ(fake.addedRules.size(), c.accepted ? 1u : 0u);
        if (!c.accepted) EXPECT_EQ(Messages(search), "Add current root to Windows Search failed!\n");
    }
}

TEST_F(WindowsSearchTest, QueryJoinsScopesAndDoublesQuotes) {
    WindowsSearch search(index);
    EXPECT_EQ(std::string(search.BuildQuery().CStr()),
              "SELECT System.ItemPathDisplay FROM SystemIndex WHERE System.FileExtension IS NOT NULL");
    search.AddScope("C:\\Root\\NE");
    search.AddScope("");
    search.AddScope("C:\\Root\\Bob's Levels");
    EXPECT_EQ(std::string(search.BuildQuery().CStr()),
              "SELECT System.ItemPathDisplay FROM SystemIndex WHERE "
              "(SCOPE='file:C:/Root/NE' OR SCOPE='file:C:/Root/Bob''s Levels') AND System.FileExtension IS NOT NULL");
    search.SetRoot("C:\\Root\\");
    ASSERT_TRUE(search.Init());
    EXPECT_EQ(index.lastQuery, std::string(search.BuildQuery().CStr()));
}

TEST_F(WindowsSearchTest, ZeroResultsGiveTheMessageThenTheCountLine) {
    index.itemCount = 77;
    WindowsSearch search(index);
    search.SetRoot("/r/");
    ASSERT_TRUE(search.Init());
    EXPECT_TRUE(search.IsReady());
    String path;
    EXPECT_FALSE(search.NextResult(path));
    EXPECT_FALSE(search.IsReady());
    EXPECT_EQ(Messages(search),
              "Query returned zero results, check that the scope is indexed\n"
              "NumberOfItems in index = 77. Number of files returned = 0\n");
}

TEST_F(WindowsSearchTest, ResultsArriveInBatchesOfAThousand) {
    index.itemCount = 9000;
    for (int i = 0; i < 2500; ++i) index.files.push_back("/r/NE/f" + std::to_string(i) + ".txt");
    WindowsSearch search(index);
    search.SetRoot("/r/");
    ASSERT_TRUE(search.Init());
    String path;
    int count = 0;
    while (search.NextResult(path)) {
        EXPECT_EQ(std::string(path.CStr()), index.files[size_t(count)]);
        ++count;
    }
    EXPECT_EQ(count, 2500);
    EXPECT_EQ(index.batchSizes, (std::vector<uint32>{1000, 1000, 500}));
    EXPECT_TRUE(search.IsReady());
    EXPECT_EQ(Messages(search), "NumberOfItems in index = 9000. Number of files returned = 2500\n");
}

TEST_F(WindowsSearchTest, PathFillingTheBindingIsDroppedNeverCut) {
    const std::string fits(511, 'a');
    const std::string tooLong(512, 'b');
    index.files = {fits, tooLong, "/r/short"};
    WindowsSearch search(index);
    search.SetRoot("/r/");
    ASSERT_TRUE(search.Init());
    std::vector<std::string> got;
    String path;
    while (search.NextResult(path)) got.push_back(path.CStr());
    EXPECT_EQ(got, (std::vector<std::string>{fits, "/r/short"}));
    EXPECT_NE(Messages(search).find("skipped: " + tooLong + "\n"), std::string::npos);
}

TEST_F(WindowsSearchTest, BatchOfOnlyDroppedRowsMovesOnToTheNext) {
    for (int i = 0; i < 1000; ++i) index.files.push_back(std::string(600, 'x'));
    index.files.push_back("/r/after");
    WindowsSearch search(index);
    search.SetRoot("/r/");
    ASSERT_TRUE(search.Init());
    String path;
    ASSERT_TRUE(search.NextResult(path));
    EXPECT_STREQ(path.CStr(), "/r/after");
    EXPECT_FALSE(search.NextResult(path));
}

TEST_F(WindowsSearchTest, FailedExecutionReportsTheErrorRecords) {
    index.executeResult = kSearchFail;
    index.errors = {{"bad column", "provider"}, {"second", "engine"}};
    WindowsSearch search(index);
    search.SetRoot("/r/");
    EXPECT_FALSE(search.Init());
    EXPECT_FALSE(search.IsReady());
    EXPECT_EQ(Messages(search),
              "Description: bad column\nSource of error: provider\n"
              "Description: second\nSource of error: engine\n");
}

}  // namespace
