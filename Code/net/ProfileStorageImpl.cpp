#include "net/ProfileStorageImpl.h"

#include <cstdio>
#include <sys/statvfs.h>

#include "Base/Array.h"
#include "Base/ByteBuffer.h"
#include "Base/Log.h"
#include "Base/Platform/ChildProcess.h"
#include "Base/Platform/FileSystem.h"
#include "Base/Platform/ReplaceFile.h"

namespace {

// Files larger than this are not save files; reading refuses them.
constexpr long kMaxReadSize = 256L * 1024 * 1024;

}  // namespace

ProfileStorageImpl::ProfileStorageImpl(const String& folder) {
    if (!folder.IsEmpty()) {
        mFolder = folder;
    } else if (!GetUserDataDir().IsEmpty()) {
        mFolder = GetUserDataDir();
        if (mFolder.CStr()[mFolder.Length() - 1] != '/') mFolder += "/";
        mFolder += "Saves";
    }
    if (!mFolder.IsEmpty() && mFolder.CStr()[mFolder.Length() - 1] != '/') mFolder += "/";
}

bool ProfileStorageImpl::IsUsable() const { return !mFolder.IsEmpty(); }

bool ProfileStorageImpl::EnsureFolder() const {
    if (mFolder.IsEmpty()) return false;
    if (!IsDirectory(mFolder)) CreateDirectoryPath(mFolder);
    return IsDirectory(mFolder);
}

bool ProfileStorageImpl::HasRoom(uint64 bytes, uint32 files) const {
    if (!EnsureFolder()) return false;
    struct statvfs info;
    if (statvfs(mFolder.CStr(), &info) != 0) return false;
    // Room for the new files beside the old ones (each is written to a
    // temporary file first).
    const uint64 available = uint64(info.f_bavail) * uint64(info.f_frsize);
    return available / (files ? files : 1) >= bytes;
}

bool ProfileStorageImpl::IsValidName(const String& name) {
    if (name.IsEmpty() || name.Length() > kProfileFileNameLimit) return false;
    if (name.CStr()[0] == '.') return false;
    for (uint32 i = 0; i < name.Length(); ++i) {
        const char c = name.CStr()[i];
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                        c == '_' || c == '.';
        if (!ok) return false;
    }
    return true;
}

void ProfileStorageImpl::WriteFiles(const Array<String>& names, const ByteBuffer& bytes, ProfileStorageCallback done,
                                    void* context) {
    bool written = EnsureFolder();
    for (uint32 i = 0; i < names.Size() && written; ++i) {
        if (!IsValidName(names[i])) {
            gLogSys.Print(kLogError, "Profile storage: refused the file name \"%s\"", names[i].CStr());
            written = false;
            break;
        }
        String path = mFolder;
        path += names[i];
        String error;
        if (!ReplaceFileContent(path, bytes.Data(), bytes.Size(), &error, mCalls, 0600)) {
            gLogSys.Print(kLogError, "Profile storage: could not write %s: %s", names[i].CStr(), error.CStr());
            written = false;
        }
    }
    if (done) done(context, written);
}

bool ProfileStorageImpl::ReadFile(const String& name, ByteBuffer& out) const {
    out.Clear();
    if (mFolder.IsEmpty() || !IsValidName(name)) return false;
    String path = mFolder;
    path += name;
    return ReadWholeProfileFile(path, uint64(kMaxReadSize), out);
}

bool ReadWholeProfileFile(const String& path, uint64 limit, ByteBuffer& out) {
    out.Clear();
    FILE* file = std::fopen(path.CStr(), "rb");
    if (!file) return false;
    bool ok = std::fseek(file, 0, SEEK_END) == 0;
    const long size = ok ? std::ftell(file) : -1;
    if (ok && size >= 0 && uint64(size) > limit)
        gLogSys.Print(kLogError, "Profile storage: %s is larger than %llu bytes; not read", path.CStr(),
                      static_cast<unsigned long long>(limit));
    ok = ok && size >= 0 && uint64(size) <= limit && std::fseek(file, 0, SEEK_SET) == 0;
    if (ok) {
        out.Resize(size_t(size));
        ok = size == 0 || std::fread(out.Data(), 1, size_t(size), file) == size_t(size);
    }
    std::fclose(file);
    if (!ok) out.Clear();
    return ok;
}

void ProfileStorageImpl::SetFolder(const String& folder) {
    mFolder = folder;
    if (!mFolder.IsEmpty() && mFolder.CStr()[mFolder.Length() - 1] != '/') mFolder += "/";
}

namespace {

ProfileStorageImpl& ProcessProfileStorage() {
    static ProfileStorageImpl sStorage;
    return sStorage;
}

}  // namespace

void InstallProfileStorage(bool install) { ProfileStorageSeam::Install(install ? &ProcessProfileStorage() : nullptr); }

void SetProfileStorageFolder(const String& folder) { ProcessProfileStorage().SetFolder(folder); }
