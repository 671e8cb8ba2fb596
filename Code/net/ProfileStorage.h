#pragma once
// The least of a player profile's storage that saving needs: whether it can
// be written, whether it has room, whether it is busy, writing one set of
// bytes under several file names with a completion, reading a file back,
// abandoning a pending write, and the chapter of the last written save.
//
// A service front (see Base/Seam.h): GetProfileStorage() is the installed
// one; without one the NullProfileStorage answers: never usable, so games
// are saved in memory only. ProfileStorageImpl (net/ProfileStorageImpl.h)
// keeps the files in a folder of the user's data folder.
#include "Base/Seam.h"
#include "Base/Types.h"

class ByteBuffer;
class String;
template <class T>
class Array;

// Completion of a write: the context given with it, and whether every file
// was written.
using ProfileStorageCallback = void (*)(void* context, bool written);

// Longest file name a profile's storage takes (characters).
constexpr uint32 kProfileFileNameLimit = 64;

class ProfileStorage {
public:
    virtual ~ProfileStorage() = default;
    virtual bool IsUsable() const = 0;
    // The write check: room for a write of that many bytes per file.
    virtual bool HasRoom(uint64 bytes, uint32 files) const = 0;
    virtual bool IsBusy() const = 0;
    virtual uint32 GetMaxNameLength() const = 0;
    // Writes the bytes as the whole content of each named file. The
    // completion runs once, when the write ended (possibly before the call
    // returns), unless the write is abandoned first.
    virtual void WriteFiles(const Array<String>& names, const ByteBuffer& bytes, ProfileStorageCallback done,
                            void* context) = 0;
    // The content of a file; false when it is missing or cannot be read.
    virtual bool ReadFile(const String& name, ByteBuffer& out) const = 0;
    // Drops the completion of a pending write.
    virtual void Abandon() = 0;
    // Returns once no write is pending.
    virtual void WaitIdle() = 0;
    // The profile's record of the chapter of the last written save.
    virtual void SetLastSavedChapter(int32 chapter) = 0;
    virtual int32 GetLastSavedChapter() const = 0;
};

class NullProfileStorage : public ProfileStorage {
public:
    bool IsUsable() const override { return false; }
    bool HasRoom(uint64, uint32) const override { return false; }
    bool IsBusy() const override { return false; }
    uint32 GetMaxNameLength() const override { return kProfileFileNameLimit; }
    void WriteFiles(const Array<String>&, const ByteBuffer&, ProfileStorageCallback done, void* context) override {
        if (done) done(context, false);
    }
    bool ReadFile(const String&, ByteBuffer&) const override { return false; }
    void Abandon() override {}
    void WaitIdle() override {}
    void SetLastSavedChapter(int32) override {}
    int32 GetLastSavedChapter() const override { return 0; }
};

using ProfileStorageSeam = Seam<ProfileStorage, NullProfileStorage>;

inline ProfileStorage& GetProfileStorage() { return ProfileStorageSeam::Get(); }

// Installs (true) the process's player-profile storage, the "Saves" folder of
// the user's data folder (net/ProfileStorageImpl.h), or (false) the null one
// again.
void InstallProfileStorage(bool install);
// Points the process's profile storage at a folder (the signed-in profile's).
void SetProfileStorageFolder(const String& folder);
