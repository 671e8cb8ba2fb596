#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <thread>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "App/System/CmdLine.h"
#include "Base/Platform/FileSystem.h"
#include "Base/Platform/ChildProcess.h"
#include "Base/List.h"
#include "Base/Platform/Clock.h"
#include "Base/String.h"
#include "support/TempFolder.h"

namespace {

std::vector<std::string> ToVector(const List<String>& list) {
    std::vector<std::string> out;
    for (const String& s : list) out.emplace_back(s.CStr());
    return out;
}

bool IsOwnerWritable(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && (st.st_mode & S_IWUSR);
}

}  // namespace

// ---- Path conversions -------------------------------------------------------

class PathConversion : public ::testing::Test {
protected:
    void SetUp() override { SetRootDirForTesting(String("/srv/nvs/")); }
};

TEST_F(PathConversion, EngineToSystem) {
    struct Case {
        const char* engine;
        const char* folder;
        const char* expected;  // "" when refused
    };
    const Case cases[] = {
        {"/Configs/NE.cfg", "", "/srv/nvs/Configs/NE.cfg"},
        {"NE.cfg", "/Configs", "/srv/nvs/Configs/NE.cfg"},
        {"/NE.cfg", "/Configs/", "/srv/nvs/Configs/NE.cfg"},
        {"Configs\\NE.cfg", "", "/srv/nvs/Configs/NE.cfg"},
        {"/Textures/h\xC3\xA9llo.png", "", "/srv/nvs/Textures/h\xC3\xA9llo.png"},  // bytes kept
        {"/a/../b.txt", "", "/srv/nvs/a/../b.txt"},  // stays below the root
        {"/../etc/passwd", "", ""},
        {"/Configs/../../etc/passwd", "", ""},
        {"..\\..\\x", "", ""},
        {"x.cfg", "/..", ""},
        {"/./../x", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(MakeSystemPath(String(c.engine), String(c.folder)).CStr(), c.expected)
            << c.engine << " in " << c.folder;
    }
}

TEST_F(PathConversion, SystemToEngine) {
    struct Case {
        const char* system;
        const char* expected;
    };
    const Case cases[] = {
        {"/srv/nvs/Configs/NE.cfg", "/Configs/NE.cfg"},
        {"/srv//nvs///Configs//NE.cfg", "/Configs/NE.cfg"},  // doubled separators
        {"/srv/NVS/Configs/NE.cfg", ""},                     // other letter case: not the root
        {"/etc/passwd", ""},                                 // outside the root
        {"a/b.txt", "/a/b.txt"},                             // relative
        {"/srv/nvs/../secret.txt", ""},                      // leaves the root
        {"../x", ""},
    };
    for (const Case& c : cases) EXPECT_STREQ(MakeEnginePath(String(c.system)).CStr(), c.expected) << c.system;
}

TEST_F(PathConversion, RoundTrip) {
    const String engine("/Configs/NE.cfg");
    EXPECT_STREQ(MakeEnginePath(MakeSystemPath(engine)).CStr(), "/Configs/NE.cfg");
}

// ---- Queries and changes in a scratch folder -----------------------------------

class FileSystemTest : public ::testing::Test {
protected:
    TempFolder root;
    void SetUp() override { ASSERT_TRUE(root.IsValid()); }
};

TEST_F(FileSystemTest, ExistsComparesNamesExactly) {
    root.Write("Data/File.txt", "x");
    EXPECT_TRUE(Exists(root.Str("Data/File.txt")));
    EXPECT_FALSE(Exists(root.Str("Data/file.txt")));
    EXPECT_TRUE(Exists(root.Str("Data/")));  // a final "/" tests the folder itself
    EXPECT_TRUE(IsDirectory(root.Str("Data")));
    EXPECT_FALSE(IsDirectory(root.Str("Data/File.txt")));
    EXPECT_FALSE(Exists(String()));
    EXPECT_FALSE(Exists(root.Str("Data/Fil*")));
}

TEST_F(FileSystemTest, SizeAndWriteTime) {
    root.Write("a.bin", "12345");
    EXPECT_EQ(GetFileSizeByName(root.Str("a.bin")), 5u);
    EXPECT_EQ(GetFileSizeByName(root.Str("missing.bin")), 0u);
    EXPECT_EQ(GetFileSizeByName(root.Str()), 0u);  // folders have no size here
    struct stat st;
    ASSERT_EQ(stat((root / "a.bin").c_str(), &st), 0);
    EXPECT_EQ(GetFileWriteTime(root.Str("a.bin")), Platform::UnixTimeToFileTime(st.st_mtim.tv_sec, st.st_mtim.tv_nsec));
    EXPECT_EQ(GetFileWriteTime(root.Str("missing.bin")), 0u);
}

TEST_F(FileSystemTest, CreateDirectoryPath) {
    struct Case {
        const char* path;         // below the scratch folder
        const char* mustExist;    // folder expected afterwards ("" for none)
        const char* mustNotExist;
    };
    const Case cases[] = {
        {"a/b/file.txt", "a/b", "a/b/file.txt"},  // folders above a file, not the file
        {"c/d/", "c/d", ""},                      // a final "/" creates the folder too
        {"e//f/g.txt", "e/f", "e/f/g.txt"},       // doubled separators
    };
    for (const Case& c : cases) {
        CreateDirectoryPath(root.Str(c.path));
        if (c.mustExist[0]) {
            EXPECT_TRUE(IsDirectory(root.Str(c.mustExist))) << c.path;
        }
        if (c.mustNotExist[0]) {
            EXPECT_FALSE(root.Has(c.mustNotExist)) << c.path;
        }
    }
    // A path without any folder part creates nothing.
    char cwd[4096];
    ASSERT_TRUE(getcwd(cwd, sizeof(cwd)));
    ASSERT_EQ(chdir(root.Path().c_str()), 0);
    CreateDirectoryPath(String("lonely"));
    EXPECT_FALSE(root.Has("lonely"));
    ASSERT_EQ(chdir(cwd), 0);
    EXPECT_TRUE(CreateSingleDirectory(root.Str("single")));
    EXPECT_FALSE(CreateSingleDirectory(root.Str("single")));
    EXPECT_FALSE(CreateSingleDirectory(root.Str("no/such/parent")));
}

TEST_F(FileSystemTest, CopyOverwritesReadOnlyDestinationAndLeavesItWritable) {
    root.Write("src.txt", "new contents");
    root.Write("dst.txt", "old");
    chmod((root / "dst.txt").c_str(), 0444);
    ASSERT_TRUE(IsReadOnly(root.Str("dst.txt")));
    EXPECT_TRUE(CopyFileForced(root.Str("src.txt"), root.Str("dst.txt")));
    EXPECT_EQ(root.Read("dst.txt"), "new contents");
    EXPECT_FALSE(IsReadOnly(root.Str("dst.txt")));

    // A read-only source gives a writable copy.
    chmod((root / "src.txt").c_str(), 0444);
    EXPECT_TRUE(CopyFileForced(root.Str("src.txt"), root.Str("copy.txt")));
    EXPECT_TRUE(IsOwnerWritable(root / "copy.txt"));
    EXPECT_EQ(GetFileWriteTime(root.Str("copy.txt")), GetFileWriteTime(root.Str("src.txt")));

    EXPECT_FALSE(CopyFileForced(root.Str("missing.txt"), root.Str("x.txt")));
    EXPECT_FALSE(root.Has("x.txt"));
    root.MakeFolder("folder");
    EXPECT_FALSE(CopyFileForced(root.Str("src.txt"), root.Str("folder")));
    EXPECT_TRUE(IsDirectory(root.Str("folder")));
}

TEST_F(FileSystemTest, RenameNeverReplaces) {
    root.Write("a.txt", "a");
    root.Write("b.txt", "b");
    EXPECT_FALSE(RenameFile(root.Str("a.txt"), root.Str("b.txt")));
    EXPECT_EQ(root.Read("b.txt"), "b");
    EXPECT_TRUE(RenameFile(root.Str("a.txt"), root.Str("c.txt")));
    EXPECT_FALSE(root.Has("a.txt"));
    EXPECT_EQ(root.Read("c.txt"), "a");
    EXPECT_FALSE(RenameFile(root.Str("a.txt"), root.Str("d.txt")));
}

TEST_F(FileSystemTest, DeleteFileForced) {
    root.Write("plain.txt", "x");
    root.Write("locked.txt", "x");
    chmod((root / "locked.txt").c_str(), 0444);
    root.MakeFolder("folder");
    EXPECT_TRUE(DeleteFileForced(root.Str("plain.txt")));
    EXPECT_TRUE(DeleteFileForced(root.Str("locked.txt")));
    EXPECT_FALSE(root.Has("plain.txt"));
    EXPECT_FALSE(root.Has("locked.txt"));
    EXPECT_FALSE(DeleteFileForced(root.Str("missing.txt")));
    EXPECT_FALSE(DeleteFileForced(root.Str("folder")));
    EXPECT_TRUE(root.Has("folder"));
}

TEST_F(FileSystemTest, DeleteDirectoryTreeKeepsWhatLinksPointAt) {
    TempFolder outside;
    outside.Write("keep.txt", "keep");
    root.Write("tree/a/b/c.txt", "c");
    root.Write("tree/.hidden", "h");
    ASSERT_EQ(symlink(outside.Path().c_str(), (root / "tree/a/link").c_str()), 0);
    EXPECT_TRUE(DeleteDirectoryTree(root.Str("tree/")));
    EXPECT_FALSE(root.Has("tree"));
    EXPECT_EQ(outside.Read("keep.txt"), "keep");
    EXPECT_FALSE(DeleteDirectoryTree(root.Str("tree")));
    EXPECT_FALSE(DeleteDirectoryTree(String("/")));
    EXPECT_FALSE(DeleteDirectoryTree(String()));
}

TEST_F(FileSystemTest, FindFilesFiltersByPatternAndMarks) {
    root.Write("list/a.txt", "");
    root.Write("list/B.TXT", "");
    root.Write("list/c.dat", "");
    root.Write("list/.hidden.txt", "");
    root.MakeFolder("list/sub.txt");
    List<String> found;
    found.PushBack(String("stale entry"));
    FindFiles(root.Str("list"), String("*.TXT"), found, false);
    std::vector<std::string> names = ToVector(found);
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()),
              (std::set<std::string>{root / "list/a.txt", root / "list/B.TXT"}));

    FindFiles(root.Str("list/"), String("*"), found, true);
    names = ToVector(found);
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()),
              (std::set<std::string>{root / "list/a.txt", root / "list/B.TXT", root / "list/c.dat",
                                     root / "list/sub.txt"}));
    FindFiles(root.Str("missing"), String("*"), found, true);
    EXPECT_TRUE(found.IsEmpty());
}

TEST_F(FileSystemTest, FindFilesRecursiveIsBreadthFirst) {
    root.Write("r/top.txt", "");
    root.Write("r/one/mid.txt", "");
    root.Write("r/one/two/deep.txt", "");
    root.Write("r/one/two/deep.dat", "");
    root.Write("r/.git/hidden.txt", "");
    List<String> found;
    FindFilesRecursive(root.Str("r"), String("*.txt"), found);
    EXPECT_EQ(ToVector(found),
              (std::vector<std::string>{root / "r/top.txt", root / "r/one/mid.txt", root / "r/one/two/deep.txt"}));
}

TEST_F(FileSystemTest, ContentFoldersLeaveOutToolFolders) {
    for (const char* name : {"Configs", "Textures", "cache", "Code", "MyCache", "build", "Temp", ".git", "Webby"})
        root.MakeFolder(name);
    root.Write("loose.txt", "");
    List<String> folders;
    GetContentFoldersIn(root.Str(), folders);
    std::vector<std::string> names = ToVector(folders);
    // "cache" and "build" equal excluded names ignoring case; "MyCache" and
    // "Webby" hold excluded names with their exact case.
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()),
              (std::set<std::string>{root / "Configs", root / "Textures"}));
}

// ---- File handles ------------------------------------------------------------------

TEST_F(FileSystemTest, OpenModesAndSharing) {
    String path = root.Str("data.bin");
    EXPECT_EQ(OpenFile(path, 0), nullptr);  // read needs an existing file
    EXPECT_EQ(OpenFile(path, 3), nullptr);
    EXPECT_EQ(OpenFile(path, -1), nullptr);

    FileHandle writer = OpenFile(path, 1);
    ASSERT_NE(writer, nullptr);
    EXPECT_TRUE(WriteFileExact(writer, "0123456789abcdefghij", 20));
    EXPECT_EQ(OpenFile(path, 0), nullptr);  // a writer shares nothing
    EXPECT_EQ(OpenFile(path, 2), nullptr);
    EXPECT_TRUE(CloseHandleAndClear(writer));
    EXPECT_EQ(writer, nullptr);
    EXPECT_FALSE(CloseHandleAndClear(writer));

    FileHandle r1 = OpenFile(path, 0);
    FileHandle r2 = OpenFile(path, 0);  // readers share reading
    EXPECT_NE(r1, nullptr);
    EXPECT_NE(r2, nullptr);
    EXPECT_EQ(OpenFile(path, 2), nullptr);
    CloseHandleAndClear(r1);
    CloseHandleAndClear(r2);

    FileHandle again = OpenFile(path, 2);  // opens without truncating
    EXPECT_EQ(GetFileSizeByHandle(again), 20u);
    CloseHandleAndClear(again);
    FileHandle truncating = OpenFile(path, 1);
    EXPECT_EQ(GetFileSizeByHandle(truncating), 0u);
    CloseHandleAndClear(truncating);

    chmod(path.CStr(), 0444);
    EXPECT_EQ(OpenFile(path, 2), nullptr);  // never written through a read-only mark
    EXPECT_EQ(OpenFile(root.Str(), 0), nullptr);  // folders are not files
}

TEST_F(FileSystemTest, SeekTellReadExact) {
    root.Write("seek.bin", "0123456789abcdefghij");
    FileHandle f = OpenFile(root.Str("seek.bin"), 0);
    ASSERT_NE(f, nullptr);
    struct Step {
        int64 offset;
        int32 origin;
        bool ok;
        int64 position;
    };
    const Step steps[] = {
        {5, 0, true, 5},    {10, 1, true, 10},  // 10 bytes before the end
        {0, 2, true, 10},   {3, 2, true, 13},  {-4, 2, true, 9},
        {7, 9, true, 0},    // unknown origin: the beginning, offset ignored
        {30, 1, false, 0},  // before the beginning
    };
    for (const Step& s : steps) {
        EXPECT_EQ(SeekFile(f, s.offset, s.origin), s.ok) << s.offset << "/" << s.origin;
        EXPECT_EQ(TellFile(f), s.position) << s.offset << "/" << s.origin;
    }
    char buffer[8] = {};
    EXPECT_TRUE(SeekFile(f, 16, 0));
    EXPECT_TRUE(ReadFileExact(f, buffer, 4));
    EXPECT_EQ(std::string(buffer, 4), "ghij");
    EXPECT_TRUE(ReadFileExact(f, buffer, 0));
    EXPECT_TRUE(SeekFile(f, 18, 0));
    EXPECT_FALSE(ReadFileExact(f, buffer, 4));  // only two bytes left
    EXPECT_FALSE(ReadFileExact(f, buffer, 0x100000000ull));
    EXPECT_FALSE(ReadFileExact(nullptr, buffer, 1));
    EXPECT_FALSE(SeekFile(nullptr, 0, 0));
    EXPECT_EQ(GetFileSizeByHandle(nullptr), 0u);
    CloseHandleAndClear(f);
}

TEST_F(FileSystemTest, WaitForFileAccess) {
    String path = root.Str("wait.bin");
    EXPECT_TRUE(WaitForFileAccess(path, 0, false));  // missing: nothing to wait for
    EXPECT_TRUE(WaitForFileAccess(root.Str(), 0, false));
    root.Write("wait.bin", "x");
    EXPECT_TRUE(WaitForFileAccess(path, 0, false));
    FileHandle writer = OpenFile(path, 2);
    ASSERT_NE(writer, nullptr);
    EXPECT_FALSE(WaitForFileAccess(path, 0, false));
    EXPECT_FALSE(WaitForFileAccess(path, 0, true));
    CloseHandleAndClear(writer);
    EXPECT_TRUE(WaitForFileAccess(path, 0, false));

    // A writer that lets go while the caller waits.
    writer = OpenFile(path, 2);
    ASSERT_NE(writer, nullptr);
    std::thread release([&writer] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        CloseHandleAndClear(writer);
    });
    EXPECT_TRUE(WaitForFileAccess(path, kWaitForever, false));
    release.join();
}

TEST_F(FileSystemTest, MakeWritable) {
    root.Write("ro.txt", "x");
    chmod((root / "ro.txt").c_str(), 0444);
    EXPECT_TRUE(MakeWritable(root.Str("ro.txt")));
    EXPECT_TRUE(IsOwnerWritable(root / "ro.txt"));
    EXPECT_FALSE(MakeWritable(root.Str("missing.txt")));
}

// ---- Launching --------------------------------------------------------------------

TEST(LaunchExecutable, EndsTheRunOnlyWhenTheProgramStarted) {
    int32 before = GetExitCode();
    ASSERT_EQ(before, 0);
    EXPECT_FALSE(LaunchExecutable(String("/nonexistent/program --flag")));
    EXPECT_FALSE(LaunchExecutable(String("\"unbalanced")));
    EXPECT_EQ(GetExitCode(), 0);
    EXPECT_TRUE(LaunchExecutable(String("/bin/true")));
    EXPECT_EQ(GetExitCode(), 1);
}
