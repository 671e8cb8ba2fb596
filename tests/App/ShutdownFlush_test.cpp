// The server frame's shutdown writes what the run changed: the modified
// packages, the dependency database ("Dependancies.cs" in the content cache)
// and its graph dump; a run that changed nothing writes nothing. Each run
// happens in a child process (the exit status only rises, and the frame
// owns process-wide services) on a development root of its own.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <string>
#include <unistd.h>

#include "App/Frame/Framework.h"
#include "App/System/CmdLine.h"
#include "support/ChildProcess.h"
#include "support/TempFolder.h"
#include "resources/DependencyDb.h"
#include "resources/cache/CacheMgr.h"
#include "types/Object.h"
#include "types/ObjectTypeRegistry.h"
#include "types/TypeDecl.h"
#include "types/TypeList.h"

namespace shutdownflush {

class Crate : public Object {
    NS_DECLARE_CLASS(Crate, Object)
};

}  // namespace shutdownflush

NS_IMPLEMENT_CLASS(shutdownflush::Crate, Object, "/NE/Types/ShutdownFlush/")

namespace {

using shutdownflush::Crate;

enum class Change { kNone, kPackageAndDependencies };

// Child exit codes.
constexpr int kShutdownFlushOk = 0;
constexpr int kShutdownFlushStartFailed = 10;
constexpr int kNoType = 11;
constexpr int kNoDatabase = 12;

// Starts the server frame on the root, makes the change, ends the run
// normally and shuts down.
int RunFrame(const TempFolder& root, Change change) {
    SetRootDirForTesting(root.Str());
    CmdLine::SetStrippedInstallationForTesting(0);
    TypeList types;
    types.AddType(Object::GetTypeDesc());
    types.AddType(Crate::GetTypeDesc());
    Framework* frame = CreateServerFramework();
    const bool started = frame->InitAndStart(String("-silent -nolog"), types);
    types.Release();
    int result = started ? kShutdownFlushOk : kShutdownFlushStartFailed;
    if (started && change == Change::kPackageAndDependencies) {
        ObjectTypeRegistry& registry = ObjectTypeRegistry::Get();
        ObjectType* type = registry.FindOrCreateType(String("/Game/Types/Crate1"), Crate::GetTypeDesc(), 0, 0, false);
        if (!type) {
            result = kNoType;
        } else {
            registry.MarkTypeModified(type);
            ResourceDependencyDb* database = GetRegistryDependencyDb(registry);
            if (!database) {
                result = kNoDatabase;
            } else {
                DependencyNameList targets;
                targets.PushBack(ScopedPath{Symbol("/Game/Types/"), Symbol("Barrel")});
                database->UpdateObjectEdges(ScopedPath{Symbol("/Game/Types/"), Symbol("Crate1")}, targets, {}, {});
            }
        }
    }
    SetExitCode(started ? 1 : 2);
    frame->Shutdown();
    DestroyFramework(frame);
    return result;
}

// In a fresh process: the time stamp of the root's stored dependency
// database of the running platform; 0 when the content cache has none.
uint64 DependencyDbStamp(const TempFolder& root) {
    int fds[2];
    if (pipe(fds) != 0) return 0;
    const int status = RunInChild([&] {
        close(fds[0]);
        SetRootDirForTesting(root.Str());
        CmdLine::SetStrippedInstallationForTesting(0);
        SetCacheRootFolder(root.Str());
        uint8 active[8] = {1, 0, 0, 0, 0, 0, 0, 0};
        CacheMgr::Configure(active, nullptr, 64, 0, nullptr, 0);
        const CacheKey key = ResourceDependencyDb::GetKey(0);
        const uint64 stamp = CacheMgr::Get()->Exists(key) ? CacheMgr::Get()->GetTimeStamp(key) : 0;
        ShutdownCache();
        const bool sent = write(fds[1], &stamp, sizeof(stamp)) == ssize_t(sizeof(stamp));
        close(fds[1]);
        return sent ? 0 : 1;
    });
    close(fds[1]);
    uint64 stamp = 0;
    const bool got = read(fds[0], &stamp, sizeof(stamp)) == ssize_t(sizeof(stamp));
    close(fds[0]);
    return status == 0 && got ? stamp : 0;
}

// Every file below the folder (relative paths).
void ListFiles(const std::string& folder, const std::string& prefix, std::string& out) {
    DIR* dir = opendir(folder.c_str());
    if (!dir) return;
    while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        const std::string path = folder + "/" + name;
        if (entry->d_type == DT_DIR) {
            ListFiles(path, prefix + name + "/", out);
        } else {
            out += prefix + name + "\n";
        }
    }
    closedir(dir);
}

class ShutdownFlush : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(mRoot.IsValid());
        mRoot.MakeFolder("NE");  // a development installation
    }
    std::string Files() const {
        std::string out;
        ListFiles(mRoot.Path().substr(0, mRoot.Path().size() - 1), "", out);
        return out;
    }
    // "<size> <modification time in nanoseconds>" of a file; empty when missing.
    std::string FileState(const std::string& relative) const {
        struct stat info = {};
        if (stat((mRoot.Path() + relative).c_str(), &info) != 0) return std::string();
        return std::to_string(info.st_size) + " " + std::to_string(info.st_mtim.tv_sec) + "." +
               std::to_string(info.st_mtim.tv_nsec);
    }
    TempFolder mRoot;
};

TEST_F(ShutdownFlush, ChangesAreWrittenAtShutdown) {
    ASSERT_EQ(RunInChild([&] { return RunFrame(mRoot, Change::kPackageAndDependencies); }), kShutdownFlushOk) << Files();

    // The modified package, with its new type.
    ASSERT_TRUE(mRoot.Has("Game/Types/!index.npkg")) << Files();
    EXPECT_NE(mRoot.Read("Game/Types/!index.npkg").find("[Crate1"), std::string::npos)
        << mRoot.Read("Game/Types/!index.npkg");
    // The dependency database in the content cache, and its graph dump.
    EXPECT_NE(DependencyDbStamp(mRoot), 0u) << Files();
    ASSERT_TRUE(mRoot.Has("Temp/ResourceDeps.dot")) << Files();
    EXPECT_NE(mRoot.Read("Temp/ResourceDeps.dot").find("\"/Game/Types/Crate1\" -> \"/Game/Types/Barrel\""),
              std::string::npos)
        << mRoot.Read("Temp/ResourceDeps.dot");
}

TEST_F(ShutdownFlush, NothingIsWrittenWhenNothingChanged) {
    // The first run on a fresh root records the active cache platform in the
    // dependency database (and writes the configuration files); a second run
    // that changes nothing writes neither the database, nor its graph dump,
    // nor any package.
    ASSERT_EQ(RunInChild([&] { return RunFrame(mRoot, Change::kNone); }), kShutdownFlushOk) << Files();
    const uint64 stamp = DependencyDbStamp(mRoot);
    EXPECT_NE(stamp, 0u);
    const std::string dump = FileState("Temp/ResourceDeps.dot");
    const std::string config = FileState("Configs/NE.cfg");
    ASSERT_FALSE(dump.empty()) << Files();

    ASSERT_EQ(RunInChild([&] { return RunFrame(mRoot, Change::kNone); }), kShutdownFlushOk) << Files();
    EXPECT_EQ(DependencyDbStamp(mRoot), stamp);
    EXPECT_EQ(FileState("Temp/ResourceDeps.dot"), dump);
    EXPECT_EQ(FileState("Configs/NE.cfg"), config);
    EXPECT_FALSE(mRoot.Has("Game/Types/!index.npkg"));
}

}  // namespace
