// The content-file search: the crawl's order and name rules, the search
// index's fallback and status text, the drain's budget and its end, the
// job's start rules, and the machine-wide locks of the client frame.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "App/Frame/ClientFrameworkWin.h"
#include "App/Frame/FoundFiles.h"
#include "App/Frame/FrameworkModule.h"
#include "App/Modules/ModuleRegistry.h"
#include "Base/Job.h"
#include "Base/Platform/InstanceLock.h"
#include "Base/RunEnv.h"
#include "resources/ResourceMgr.h"
#include "support/TempFolder.h"
#include "types/TypeList.h"

namespace {

// Everything in the queue, in order: relative paths ("status:" + text for
// the status record).
std::vector<std::string> Drain(FoundFileQueue& queue) {
    std::vector<std::string> out;
    while (const FoundFileRecord* record = queue.Pop())
        out.push_back(record->IsStatus() ? "status:" + std::string(record->RelativeText())
                                         : std::string(record->RelativeText()));
    return out;
}

std::vector<std::string> Crawl(const TempFolder& root, const std::vector<std::string>& folders) {
    FoundFileQueue queue;
    const String rootText = root.Str();
    FoundFilePoster poster(queue, rootText);
    std::deque<String> patterns;
    for (const std::string& f : folders) patterns.push_back(root.Str(f));
    CrawlFolders(poster, patterns);
    return Drain(queue);
}

TEST(FileCrawl, PackagesAndFirstSourcesFirstThenTheRest) {
    TempFolder root;
    ASSERT_TRUE(root.IsValid());
    for (const char* name : {"a.txt", "b.png", "c.png", "d.npkg"}) root.Write(std::string("Data/") + name, "x");
    const std::vector<std::string> expected = {"/Data/b.png", "/Data/d.npkg", "/Data/a.txt", "/Data/c.png"};
    EXPECT_EQ(Crawl(root, {"Data"}), expected);
}

TEST(FileCrawl, LevelByLevelWithHiddenNamesLinksAndCubeFacesLeftOut) {
    TempFolder root;
    ASSERT_TRUE(root.IsValid());
    root.Write("Data/x_cube1.png", "x");
    root.Write("Data/x_cube0.png", "x");
    root.Write("Data/B.PNG", "x");
    root.Write("Data/.hidden.png", "x");
    root.Write("Data/.svn/entries.png", "x");
    root.Write("Data/Sub/s.lua", "x");
    root.Write("Data/Sub/Deeper/t.wav", "x");
    root.Write("Other/o.npkg", "x");
    ASSERT_EQ(symlink((root / "Data/Sub").c_str(), (root / "Data/Link").c_str()), 0);
    ASSERT_EQ(symlink((root / "Data/B.PNG").c_str(), (root / "Data/linked.png").c_str()), 0);
    const std::vector<std::string> expected = {
        // Level 1 from the back of the list: Other, then Data (B.PNG is no
        // source name; x_cube0.png is the first source).
        "/Other/o.npkg", "/Data/x_cube0.png",
        // Level 2 and 3: the first source of each folder.
        "/Data/Sub/s.lua", "/Data/Sub/Deeper/t.wav",
        // Then what waited.
        "/Data/B.PNG",
    };
    EXPECT_EQ(Crawl(root, {"Data", "Other"}), expected);
}

TEST(FileCrawl, NameRules) {
    struct Case {
        const char* path;
        CrawlFileKind kind;
        const char* extension;
    };
    const Case cases[] = {
        {"/r/a_cube1.png", CrawlFileKind::kSkipped, ".png"},
        {"/r/a_cube9.png", CrawlFileKind::kSkipped, ".png"},
        {"/r/a_cube0.png", CrawlFileKind::kSource, ".png"},
        {"/r/a_cube1.PNG", CrawlFileKind::kOther, ".PNG"},
        {"/r/pack.npkg", CrawlFileKind::kPackage, ".npkg"},
        {"/r/model.x", CrawlFileKind::kSource, ".x"},
        {"/r/s.lua", CrawlFileKind::kSource, ".lua"},
        {"/r/s.luac", CrawlFileKind::kOther, ".luac"},
        {"/r/dir.png/noext", CrawlFileKind::kOther, ""},
        {"", CrawlFileKind::kOther, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ClassifyCrawlFile(c.path), c.kind) << c.path;
        EXPECT_STREQ(CrawlExtension(c.path), c.extension) << c.path;
    }
}

TEST(FileCrawl, RelativePathsStayBelowTheRoot) {
    struct Case {
        const char* root;
        const char* full;
        const char* relative;  // null: refused
    };
    const Case cases[] = {
        {"/game/", "/game/Data/a.png", "/Data/a.png"},
        {"/game/", "/game/Data\\b.png", "/Data/b.png"},
        {"/game/", "/gamex/Data/a.png", nullptr},
        {"/game/", "/other/a.png", nullptr},
        {"/game/", "/game/", nullptr},
        {"/game/", "/game/Data/../../etc/passwd", nullptr},
        {"", "/game/a.png", nullptr},
    };
    for (const Case& c : cases) {
        String out;
        const bool made = MakeFoundFileRelativePath(String(c.root), String(c.full), out);
        EXPECT_EQ(made, c.relative != nullptr) << c.full;
        if (c.relative && made) EXPECT_STREQ(out.CStr(), c.relative);
    }
}

// A search index that answers with a fixed list.
struct ListedQuery {
    std::vector<std::string> results;
    bool opens = true;
    bool succeeds = true;
    size_t next = 0;
    String status;
    void SetRoot(const String&) {}
    void AddScope(const String&) {}
    bool Open() { return opens; }
    bool Next(String& path) {
        if (next >= results.size()) return false;
        path = String(results[next++].c_str());
        return true;
    }
    bool Succeeded() const { return succeeds; }
    const String& StatusText() const { return status; }
};

TEST(FoundFileQueue, RecordsComeOutInOrderAcrossPagesWhilePostingGoesOn) {
    FoundFileQueue queue;
    const std::string longName = "/" + std::string(70000, 'n');  // longer than a page
    std::vector<std::string> posted;
    auto post = [&](const std::string& relative, const std::string& full) {
        queue.Post(String(relative.c_str()), String(full.c_str()));
        posted.push_back(full.empty() ? "status:" + relative : relative);
    };
    for (int i = 0; i < 3000; ++i) post("/Data/f" + std::to_string(i) + ".png", "/r/Data/f.png");
    post(longName, "/r" + longName);
    post("Windows Search: done", "");
    EXPECT_EQ(queue.GetCount(), uint32(posted.size()));

    // The reader takes the first page out, then the writer goes on.
    std::vector<std::string> read;
    const FoundFileRecord* first = queue.Pop();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->FullPath(), String("/r/Data/f.png"));
    read.push_back(first->RelativeText());
    post("/Data\\sub\\late.png", "/r/Data/sub/late.png");
    posted.back() = "/Data/sub/late.png";  // separators made "/"
    for (const std::string& rest : Drain(queue)) read.push_back(rest);
    EXPECT_EQ(read, posted);
    EXPECT_EQ(queue.GetCount(), 0u);
    EXPECT_EQ(queue.Pop(), nullptr);

    // Clear gives back a page half read and the pages behind it.
    for (int i = 0; i < 2000; ++i) post("/Data/g.png", "/r/Data/g.png");
    ASSERT_NE(queue.Pop(), nullptr);
    queue.Clear();
    EXPECT_EQ(queue.GetCount(), 0u);
    EXPECT_EQ(queue.Pop(), nullptr);
}

TEST(FileSearch, IndexFirstCrawlWhenItFailsEachPathOnce) {
    TempFolder root;
    ASSERT_TRUE(root.IsValid());
    root.Write("Data/a.png", "x");
    root.Write("Data/b.txt", "x");
    const std::deque<String> folders = {root.Str("Data")};
    {
        // A working index: its answers only (outside paths dropped).
        FoundFileQueue queue;
        ListedQuery query;
        query.results = {root / "Data/b.txt", "/elsewhere/z.png"};
        query.status = String("NumberOfItems in index = 2\n");
        FindAllResources(queue, root.Str(), folders, query);
        const std::vector<std::string> expected = {"/Data/b.txt", "status:Windows Search: NumberOfItems in index = 2\n"};
        EXPECT_EQ(Drain(queue), expected);
    }
    {
        // An index that fails after some answers: the crawl adds the rest.
        FoundFileQueue queue;
        ListedQuery query;
        query.results = {root / "Data/b.txt"};
        query.succeeds = false;
        FindAllResources(queue, root.Str(), folders, query);
        const std::vector<std::string> expected = {"/Data/b.txt", "/Data/a.png",
                                                   "status:Windows Search: Using directory crawl to find files\n"};
        EXPECT_EQ(Drain(queue), expected);
    }
    {
        // No index: the crawl alone; no content folders: nothing at all.
        FoundFileQueue queue;
        ListedQuery query;
        query.opens = false;
        FindAllResources(queue, root.Str(), folders, query);
        EXPECT_EQ(Drain(queue).size(), 3u);
        FindAllResources(queue, root.Str(), std::deque<String>(), query);
        EXPECT_TRUE(Drain(queue).empty());
    }
}

TEST(FileSearch, DrainBudgetFromTheFrameTime) {
    struct Case {
        double frameSeconds;
        bool editorView;
        double budget;
    };
    const Case cases[] = {
        {0.020, false, 0.001},  // a 20 ms frame drains 1 ms
        {0.0, false, 1.0 / 60.0},
        {0.010, false, 1.0 / 60.0 - 0.010},
        {0.045, true, 0.01},
        {0.0, true, 0.05},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(ClientFrameworkWin::ComputeDrainBudget(c.frameSeconds, c.editorView), c.budget, 1e-6)
            << c.frameSeconds;
}

class DrainTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResourceMgr::Get().SetSearchFinished(false);
        ResourceMgr::Get().SetFoundFilesRegistered(false);
    }
    void TearDown() override {
        frame.WaitForFindJob();
        ResourceMgr::Get().SetSearchFinished(false);
        ResourceMgr::Get().SetFoundFilesRegistered(false);
    }
    ClientFrameworkWin frame;
};

TEST_F(DrainTest, ConsumedOnlyAfterAnEmptyQueueFollowsTheJobsEnd) {
    ResourceMgr& resources = ResourceMgr::Get();
    frame.GetFoundFiles().Post(String("Windows Search: status"), String());
    frame.DrainFoundFiles();
    EXPECT_EQ(frame.GetFoundFiles().GetCount(), 0u);
    EXPECT_FALSE(resources.AreFoundFilesRegistered());  // the job has not ended
    resources.SetSearchFinished(true);
    frame.DrainFoundFiles();
    EXPECT_TRUE(resources.AreFoundFilesRegistered());
}

TEST_F(DrainTest, ALongFrameLeavesRecordsForTheNextOne) {
    for (int i = 0; i < 200000; ++i) frame.GetFoundFiles().Post(String("/Data/x.none"), String("/r/Data/x.none"));
    ResourceMgr::Get().SetSearchFinished(true);
    frame.SetFrameTimeForTesting(0.020);
    frame.DrainFoundFiles();
    const uint32 left = frame.GetFoundFiles().GetCount();
    EXPECT_GT(left, 0u);
    EXPECT_FALSE(ResourceMgr::Get().AreFoundFilesRegistered());
    frame.GetFoundFiles().Clear();
}

TEST_F(DrainTest, AScanRequestStartsOneJobAndItsEndAllowsTheNext) {
    TypeList list;
    RegisterModule("App", list);  // the job type
    list.Release();
    TempFolder root;
    ASSERT_TRUE(root.IsValid());
    root.Write("Data/a.png", "x");
    SetRootDirForTesting(root.Str());
    ResourceMgr& resources = ResourceMgr::Get();

    frame.StartFindingResourceFiles();  // nothing changed: no job
    EXPECT_FALSE(frame.IsFindJobRunning());
    resources.RequestScan(true);
    frame.StartFindingResourceFiles();
    EXPECT_TRUE(frame.IsFindJobRunning());
    EXPECT_TRUE(frame.HasFindFilesCounter());
    frame.WaitForFindJob();
    EXPECT_TRUE(resources.IsSearchFinished());
    // The job posted the file and its status: no search index on this
    // machine, so the folders were crawled.
    const std::vector<std::string> found = Drain(frame.GetFoundFiles());
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0], "/Data/a.png");
    EXPECT_EQ(found[1].rfind("status:Windows Search: ", 0), 0u) << found[1];
    const std::string tail = "Using directory crawl to find files\n";
    EXPECT_EQ(found[1].substr(found[1].size() - tail.size()), tail) << found[1];

    frame.StartFindingResourceFiles();  // ended, nothing new
    EXPECT_FALSE(frame.IsFindJobRunning());
    resources.RequestScan(true);
    frame.StartFindingResourceFiles();  // a second scan clears the flags again
    EXPECT_TRUE(frame.IsFindJobRunning());
    frame.WaitForFindJob();
    frame.GetFoundFiles().Clear();
    SetRootDirForTesting(String());
}

TEST(FrameworkModule, RegisteredOnceWithItsJobTypesInOrder) {
    TypeList first;
    RegisterModule("App", first);
    const JobType* find = FindJobType("FindAllResourcesJob");
    const JobType* plan = FindJobType("PlanBlockJob");
    ASSERT_NE(find, nullptr);
    ASSERT_NE(plan, nullptr);
    EXPECT_NE(find->mKernel, nullptr);
    uint32 findAt = ~0u, planAt = ~0u;
    for (uint32 i = 0; i < GetJobTypeCount(); ++i) {
        if (GetJobTypeAt(i) == find) findAt = i;
        if (GetJobTypeAt(i) == plan) planAt = i;
    }
    EXPECT_LT(findAt, planAt);
    TypeList second;
    RegisterModule("App", second);
    EXPECT_EQ(second.Types.Size(), 0u);
    EXPECT_EQ(second.ScriptModuleOpeners.Size(), 0u);
    EXPECT_EQ(GetFrameworkClassPathCount(), 56u);
    EXPECT_STREQ(GetFrameworkClassPath(0), "/NE/Editor/ToolMenus/Commands/CmdAnalyzeTextures");
    EXPECT_STREQ(GetFrameworkClassPath(55), "/NE/Types/Framework/StripContentApplet");
    first.Release();
}

TEST(MachineLocks, OneHolderAtATimeNamesMadeSafe) {
    struct Case {
        const char* name;
        const char* file;
    };
    const Case cases[] = {
        {"Novaspire_Refresh", "Novaspire_Refresh.lock"},
        {"/work/game/", "_work_game_.lock"},
        {"C:\\Game\\", "C:_Game_.lock"},
    };
    for (const Case& c : cases) EXPECT_STREQ(InstanceLock::MakeFileName(String(c.name)).CStr(), c.file);
    // A long name keeps a prefix and a digest, so two long names differ.
    const std::string longA = "/" + std::string(300, 'a');
    const std::string longB = "/" + std::string(299, 'a') + "b";
    const String fileA = InstanceLock::MakeFileName(String(longA.c_str()));
    EXPECT_LT(fileA.Length(), 255u);
    EXPECT_STRNE(fileA.CStr(), InstanceLock::MakeFileName(String(longB.c_str())).CStr());

    // Of two refreshes at the same time one runs.
    const String name("NovaspireTestLock_" + String(std::to_string(getpid()).c_str()));
    InstanceLock first;
    InstanceLock second;
    EXPECT_TRUE(first.TryAcquire(name));
    EXPECT_FALSE(second.TryAcquire(name));
    first.Release();
    EXPECT_TRUE(second.TryAcquire(name));
    second.Release();
    unlink(InstanceLock::MakePath(name).CStr());
}

}  // namespace
