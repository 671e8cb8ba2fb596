// The profile storage's files: names it takes, and writes that fail at any
// step leaving the previous file as it was.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "Base/Array.h"
#include "Base/ByteBuffer.h"
#include "Base/Log.h"
#include "Base/Platform/ReplaceFile.h"
#include "net/ProfileStorageImpl.h"
#include "support/TempFolder.h"

namespace {

ssize_t FailAfterSome(int fd, const void* data, size_t size) {
    static bool wrote = false;
    wrote = !wrote;
    if (wrote) return ::write(fd, data, size > 3 ? 3 : size);
    errno = EIO;
    return -1;
}
int FailSync(int) {
    errno = EIO;
    return -1;
}
int FailRename(const char*, const char*) {
    errno = EACCES;
    return -1;
}

struct Written {
    bool called = false;
    bool ok = false;
};
void Record(void* context, bool ok) {
    Written& w = *static_cast<Written*>(context);
    w.called = true;
    w.ok = ok;
}

ByteBuffer Bytes(const std::string& text) { return ByteBuffer(text.data(), text.size()); }

}  // namespace

TEST(ProfileStorage, TakesOnlyPlainFileNames) {
    struct Case {
        std::string name;
        bool valid;
    };
    const Case cases[] = {
        {"CONTINUE.SAV", true},
        {"07.SAV", true},
        {"0A1B2C3D-LEVELS-CHAPTER1-DOCKS.SAV", true},
        {std::string(64, 'A'), true},
        {std::string(65, 'A'), false},
        {"", false},
        {"../CONTINUE.SAV", false},
        {"Saves/CONTINUE.SAV", false},
        {".hidden", false},
        {"A B.SAV", false},
    };
    for (const Case& c : cases) EXPECT_EQ(ProfileStorageImpl::IsValidName(String(c.name.c_str())), c.valid) << c.name;
}

TEST(ProfileStorage, WritesEveryNamedFileAndReadsThemBack) {
    TempFolder folder;
    ProfileStorageImpl storage(folder.Str("profile/saves"));
    Array<String> names;
    names.PushBack(String("CONTINUE.SAV"));
    names.PushBack(String("07.SAV"));
    Written written;
    storage.WriteFiles(names, Bytes("save bytes"), &Record, &written);
    EXPECT_TRUE(written.called);
    EXPECT_TRUE(written.ok);
    EXPECT_EQ(folder.Read("profile/saves/CONTINUE.SAV"), "save bytes");
    EXPECT_EQ(folder.Read("profile/saves/07.SAV"), "save bytes");
    ByteBuffer back;
    ASSERT_TRUE(storage.ReadFile(String("07.SAV"), back));
    EXPECT_EQ(std::string(back.begin(), back.end()), "save bytes");
    EXPECT_FALSE(storage.ReadFile(String("MISSING.SAV"), back));
    EXPECT_FALSE(storage.ReadFile(String("../profile/saves/07.SAV"), back));

    // A refused name fails the write and reports it.
    names.PushBack(String("../ESCAPE.SAV"));
    LogCaptureList errors;
    ScopedLogCapture capture(&errors);
    storage.WriteFiles(names, Bytes("other"), &Record, &written);
    EXPECT_FALSE(written.ok);
    EXPECT_FALSE(folder.Has("profile/ESCAPE.SAV"));
}

TEST(ReplaceFile, AFailureAtAnyStepKeepsTheOldContent) {
    struct Case {
        const char* name;
        ReplaceFileCalls calls;
    };
    ReplaceFileCalls system = GetSystemReplaceFileCalls();
    ReplaceFileCalls shortWrite = system;
    shortWrite.write = &FailAfterSome;
    ReplaceFileCalls sync = system;
    sync.fsync = &FailSync;
    ReplaceFileCalls rename = system;
    rename.rename = &FailRename;
    const Case cases[] = {{"write", shortWrite}, {"sync", sync}, {"rename", rename}};
    for (const Case& c : cases) {
        TempFolder folder;
        folder.Write("CONTINUE.SAV", "old content");
        String error;
        const std::string fresh(10000, 'n');
        EXPECT_FALSE(ReplaceFileContent(folder.Str("CONTINUE.SAV"), fresh.data(), fresh.size(), &error, &c.calls))
            << c.name;
        EXPECT_FALSE(error.IsEmpty()) << c.name;
        EXPECT_EQ(folder.Read("CONTINUE.SAV"), "old content") << c.name;
        EXPECT_FALSE(folder.Has("CONTINUE.SAV.tmp")) << c.name;
    }
    TempFolder folder;
    folder.Write("CONTINUE.SAV", "old content");
    ASSERT_TRUE(ReplaceFileContent(folder.Str("CONTINUE.SAV"), "new", 3));
    EXPECT_EQ(folder.Read("CONTINUE.SAV"), "new");
}
