#pragma once
// A profile's storage as files in one folder (by default "Saves" in the
// user's data folder). Writes run at once: each file's content is replaced
// through a temporary file, synced and renamed (Base/Platform/ReplaceFile.h),
// so a failed write leaves the previous file as it was. File names are 1 to
// 64 characters of letters, digits, "-", "_" and "."; other names are
// refused, so a name never reaches outside the folder.
#include "Base/String.h"
#include "net/ProfileStorage.h"

struct ReplaceFileCalls;

class ProfileStorageImpl : public ProfileStorage {
public:
    // folder: where the files go (created at the first write); empty for the
    // "Saves" folder of the user's data folder.
    explicit ProfileStorageImpl(const String& folder = String());

    bool IsUsable() const override;
    bool HasRoom(uint64 bytes, uint32 files) const override;
    bool IsBusy() const override { return false; }
    uint32 GetMaxNameLength() const override { return kProfileFileNameLimit; }
    void WriteFiles(const Array<String>& names, const ByteBuffer& bytes, ProfileStorageCallback done,
                    void* context) override;
    bool ReadFile(const String& name, ByteBuffer& out) const override;
    void Abandon() override {}
    void WaitIdle() override {}
    void SetLastSavedChapter(int32 chapter) override { mLastChapter = chapter; }
    int32 GetLastSavedChapter() const override { return mLastChapter; }

    // True for a name the storage takes.
    static bool IsValidName(const String& name);
    const String& GetFolder() const { return mFolder; }
    // Moves the storage to another folder (a signed-in profile's).
    void SetFolder(const String& folder);
    // Tests: the system calls the writes go through (null: the system's).
    void SetCallsForTesting(const ReplaceFileCalls* calls) { mCalls = calls; }

private:
    // Creates the folder when missing; false when there is none.
    bool EnsureFolder() const;

    String mFolder;  // ends with "/"
    int32 mLastChapter = 0;
    const ReplaceFileCalls* mCalls = nullptr;
};

// Reads a whole file of a profile's folder into out; false (out empty) when
// it is missing, unreadable or larger than limit bytes (logged).
bool ReadWholeProfileFile(const String& path, uint64 limit, ByteBuffer& out);
