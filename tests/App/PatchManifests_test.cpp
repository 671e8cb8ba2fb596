// End to end: an installed copy whose "/Cache.DLC/PCPatchManifests/" holds a
// partial type database (written here with the engine's own record, archive
// and cache-file writers) mounts it at start-up: the type it adds resolves,
// the smoke run ends with status 0 and every heap freed. Without the folder
// nothing of it happens.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "App/support/RunProgram.h"
#include "Base/ByteBuffer.h"
#include "resources/TypeDatabase.h"
#include "resources/cache/CacheFile.h"
#include "types/ByteArrayArchive.h"

namespace {

bool MakeFolders(const std::string& path) {
    for (size_t at = 1; at <= path.size(); ++at) {
        if (at < path.size() && path[at] != '/') continue;
        const std::string part = path.substr(0, at);
        if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
    return true;
}

// An installed copy (no "NE" folder): the program, the project's system
// configurations and a per-user folder of its own.
class InstalledRoot {
public:
    InstalledRoot() {
        static int serial = 0;
        mFolder = TestProgramFolder() + "/dlc-root." + std::to_string(getpid()) + "." + std::to_string(++serial);
        mReady = MakeFolders(mFolder + "/Configs/System") && MakeFolders(mFolder + "/user") &&
                 CopyFile(std::string(NS_SOURCE_DIR) + "/Configs/System/!index.npkg",
                          mFolder + "/Configs/System/!index.npkg", 0644) &&
                 CopyFile(NS_PROGRAM, mFolder + "/novaspire", 0755);
    }
    ~InstalledRoot() { RemoveTree(mFolder); }
    bool IsReady() const { return mReady; }
    const std::string& Folder() const { return mFolder; }

    RunResult Smoke() const {
        return RunProgram(mFolder + "/novaspire", {"-config:/Configs/System/ServerSmoke", "-smoke"},
                          {{"XDG_DATA_HOME", mFolder + "/user"}});
    }

    // The partial type database "PCPatchManifestsPackages.cs" in the
    // manifests' own cache file: one package and one named type deriving
    // from the manifest class.
    bool WritePatchManifests() const {
        ByteBuffer bytes;
        ByteArrayWriter writer;
        writer.Begin(bytes);
        uint32 version = TypeDatabase::kVersion, second = TypeDatabase::kSecondVersion, count = 1;
        writer.SerializeUInt32(version).SerializeUInt32(second).SerializeUInt32(count);
        PackageRecord package{Symbol("/Patch/Manifests/"), 0};
        writer.SerializeSymbol(package.mScope).SerializeUInt32(package.mFlags);
        writer.SerializeUInt32(count);
        TypeRecord record;
        record.mScope = Symbol("/Patch/Manifests/");
        record.mName = Symbol("Season2");
        record.mBase = ScopedPath(Symbol("/NE/Types/Engine/"), Symbol("Manifest"));
        record.mText = "FollowWeak=false\n";
        record.Serialize(writer);

        const std::string folder = mFolder + "/Cache.DLC/PCPatchManifests/Cache.Windows";
        if (!MakeFolders(folder)) return false;
        const String cachePath((folder + "/H.Misc.cache").c_str());
        CacheTocEntry entry;
        entry.mScope = Symbol("/");
        entry.mName = Symbol("PCPatchManifestsPackages.cs");
        entry.mStoredSize = entry.mUnpackedSize = uint32(bytes.Size());
        entry.mModified = 0x01D9000000000000ull;
        CacheTocEntries entries, freeBlocks;
        CacheTocScopes scopes;
        if (!AllocateCacheEntry(cachePath, entry, bytes.Data(), freeBlocks, scopes, 0)) return false;
        InsertCacheTocEntry(entries, entry);
        return WriteCacheToc(GetCacheTocPath(cachePath), entries);
    }

private:
    std::string mFolder;
    bool mReady = false;
};

TEST(PatchManifests, MountedAtStartWhenTheirFolderExists) {
    InstalledRoot root;
    ASSERT_TRUE(root.IsReady()) << root.Folder();

    // No folder: no cache location, nothing mounted.
    RunResult plain = root.Smoke();
    ASSERT_EQ(plain.status, 0) << plain.output;
    EXPECT_EQ(plain.output.find("Cache.DLC"), std::string::npos) << plain.output;
    EXPECT_EQ(plain.output.find("Mounted downloadable content"), std::string::npos) << plain.output;

    ASSERT_TRUE(root.WritePatchManifests());
    RunResult patched = root.Smoke();
    ASSERT_EQ(patched.status, 0) << patched.output;
    EXPECT_NE(patched.output.find("/Cache.DLC/PCPatchManifests/ as a cache location."), std::string::npos)
        << patched.output;
    EXPECT_NE(patched.output.find("Mounted downloadable content PCPatchManifests from /Cache.DLC/PCPatchManifests/"),
              std::string::npos)
        << patched.output;
    EXPECT_NE(patched.output.find("Downloadable content PCPatchManifests: type /Patch/Manifests/Season2 resolved"),
              std::string::npos)
        << patched.output;
    EXPECT_EQ(patched.output.find("could not be made"), std::string::npos) << patched.output;
    EXPECT_NE(patched.output.find("Sys [Info]: All memory was freed!"), std::string::npos) << patched.output;
}

}  // namespace
