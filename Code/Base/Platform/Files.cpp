// File-system services over the Linux system calls.
#include "Base/Platform/Files.h"

#include "Base/Platform/Clock.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <string>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform {

namespace {

thread_local FileError tLastError = FileError::None;

FileError ErrorFromErrno(int error) {
    switch (error) {
        case 0: return FileError::None;
        case ENOENT:
        case ENOTDIR:
        case ENAMETOOLONG: return FileError::NotFound;
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR:
        case ETXTBSY: return FileError::AccessDenied;
        case EEXIST: return FileError::AlreadyExists;
        case ENOTEMPTY: return FileError::NotEmpty;
        case EWOULDBLOCK: return FileError::SharingViolation;
        default: return FileError::Other;
    }
}

bool Fail(FileError error) {
    tLastError = error;
    return false;
}

bool FailErrno() { return Fail(ErrorFromErrno(errno)); }

uint64 ToFileTime(const struct timespec& t) { return UnixTimeToFileTime(t.tv_sec, t.tv_nsec); }

// The last component of a path, ignoring trailing separators.
std::string LastComponent(const char* path) {
    std::string p(path);
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    size_t slash = p.find_last_of('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

bool IsHiddenName(const char* name) {
    return name[0] == '.' && std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0;
}

// Handles carry the descriptor plus one, so that descriptor 0 is not null.
FileHandle ToHandle(int fd) { return reinterpret_cast<FileHandle>(static_cast<intptr_t>(fd) + 1); }
int ToFd(FileHandle handle) { return handle ? static_cast<int>(reinterpret_cast<intptr_t>(handle) - 1) : -1; }

int RenameNoReplace(const char* source, const char* destination) {
    int rc = renameat2(AT_FDCWD, source, AT_FDCWD, destination, RENAME_NOREPLACE);
    if (rc == 0 || (errno != EINVAL && errno != ENOSYS)) return rc;
    // The file system cannot rename without replacing: check first.
    struct stat st;
    if (lstat(destination, &st) == 0) {
        errno = EEXIST;
        return -1;
    }
    return rename(source, destination);
}

bool CopyContents(int from, int to) {
    constexpr size_t kChunk = 1 << 16;
    char* buffer = new char[kChunk];
    bool ok = true;
    for (;;) {
        ssize_t n = read(from, buffer, kChunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        if (n == 0) break;
        ssize_t done = 0;
        while (done < n) {
            ssize_t w = write(to, buffer + done, static_cast<size_t>(n - done));
            if (w < 0) {
                if (errno == EINTR) continue;
                ok = false;
                break;
            }
            done += w;
        }
        if (!ok) break;
    }
    int saved = errno;
    delete[] buffer;
    errno = saved;
    return ok;
}

}  // namespace

FileError GetLastFileError() { return tLastError; }

bool GetFileInfo(const char* path, FileInfo* info) {
    struct stat st;
    if (!path || stat(path, &st) != 0) return FailErrno();
    info->isDirectory = S_ISDIR(st.st_mode);
    info->isReadOnly = (st.st_mode & S_IWUSR) == 0;
    info->isHidden = IsHiddenName(LastComponent(path).c_str());
    info->isSystem = !S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode);
    info->size = static_cast<uint64>(st.st_size);
    info->writeTime = ToFileTime(st.st_mtim);
    info->changeTime = ToFileTime(st.st_ctim);
    return true;
}

uint32 GetExecutableFolder(char* buffer, uint32 size) {
    std::string path(256, '\0');
    for (;;) {
        ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
        if (n < 0) return 0;
        if (static_cast<size_t>(n) < path.size()) {
            path.resize(static_cast<size_t>(n));
            break;
        }
        path.resize(path.size() * 2);
    }
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return 0;
    path.resize(slash);
    if (size > 0) {
        size_t n = path.size() < size - 1 ? path.size() : size - 1;
        std::memcpy(buffer, path.data(), n);
        buffer[n] = 0;
    }
    return static_cast<uint32>(path.size());
}

bool SetReadOnly(const char* path, bool readOnly) {
    struct stat st;
    if (stat(path, &st) != 0) return FailErrno();
    mode_t mode = st.st_mode & 07777;
    mode_t wanted = readOnly ? (mode & ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH)) : (mode | S_IWUSR);
    if (wanted == mode) return true;
    if (chmod(path, wanted) != 0) return FailErrno();
    return true;
}

bool CreateFolder(const char* path) {
    if (mkdir(path, 0777) != 0) return FailErrno();
    return true;
}

bool CopyFile(const char* source, const char* destination, bool overwrite) {
    int from = open(source, O_RDONLY | O_CLOEXEC);
    if (from < 0) return FailErrno();
    struct stat sst;
    if (fstat(from, &sst) != 0 || !S_ISREG(sst.st_mode)) {
        close(from);
        return Fail(FileError::AccessDenied);
    }
    if (flock(from, LOCK_SH | LOCK_NB) != 0) {
        close(from);
        return Fail(FileError::SharingViolation);
    }
    struct stat dst;
    if (lstat(destination, &dst) == 0) {
        FileError refusal = FileError::None;
        if (!overwrite) refusal = FileError::AlreadyExists;
        else if (S_ISDIR(dst.st_mode) || (S_ISREG(dst.st_mode) && (dst.st_mode & S_IWUSR) == 0)) refusal = FileError::AccessDenied;
        if (refusal == FileError::None && S_ISREG(dst.st_mode)) {
            // A destination held open exclusively is not replaced under its owner.
            int held = open(destination, O_RDONLY | O_CLOEXEC);
            if (held >= 0) {
                if (flock(held, LOCK_EX | LOCK_NB) != 0) refusal = FileError::SharingViolation;
                close(held);
            }
        }
        if (refusal != FileError::None) {
            close(from);
            return Fail(refusal);
        }
    }
    // Write a hidden temporary beside the destination and move it into place.
    std::string dest(destination);
    size_t slash = dest.find_last_of('/');
    std::string folder = slash == std::string::npos ? std::string(".") : dest.substr(0, slash == 0 ? 1 : slash);
    std::string name = slash == std::string::npos ? dest : dest.substr(slash + 1);
    std::string temp = folder + (folder.back() == '/' ? "." : "/.") + name + ".XXXXXX.tmp";
    int to = mkostemps(temp.data(), 4, O_CLOEXEC);
    if (to < 0) {
        int saved = errno;
        close(from);
        errno = saved;
        return FailErrno();
    }
    bool ok = CopyContents(from, to);
    int saved = errno;
    if (ok) {
        fchmod(to, sst.st_mode & 07777);
        struct timespec times[2] = {sst.st_atim, sst.st_mtim};
        futimens(to, times);
    }
    if (close(to) != 0 && ok) {
        ok = false;
        saved = errno;
    }
    close(from);
    if (ok) {
        int rc = overwrite ? rename(temp.c_str(), destination) : RenameNoReplace(temp.c_str(), destination);
        if (rc != 0) {
            ok = false;
            saved = errno;
        }
    }
    if (!ok) {
        unlink(temp.c_str());
        errno = saved;
        return FailErrno();
    }
    return true;
}

bool MoveFile(const char* source, const char* destination) {
    if (RenameNoReplace(source, destination) == 0) return true;
    if (errno != EXDEV) return FailErrno();
    // Another file system: files are copied and the source removed.
    struct stat st;
    if (lstat(source, &st) != 0) return FailErrno();
    if (!S_ISREG(st.st_mode)) return Fail(FileError::AccessDenied);
    if (!CopyFile(source, destination, false)) return false;
    if (unlink(source) != 0) {
        int saved = errno;
        unlink(destination);
        errno = saved;
        return FailErrno();
    }
    return true;
}

bool DeleteFile(const char* path) {
    struct stat st;
    if (lstat(path, &st) != 0) return FailErrno();
    if (S_ISDIR(st.st_mode)) return Fail(FileError::AccessDenied);
    if (S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR) == 0) return Fail(FileError::AccessDenied);
    if (unlink(path) != 0) return FailErrno();
    return true;
}

bool RemoveFolder(const char* path) {
    if (rmdir(path) != 0) return FailErrno();
    return true;
}

namespace {
int RemoveEntry(const char* path, const struct stat*, int type, struct FTW*) {
    int rc = (type == FTW_DP || type == FTW_D) ? rmdir(path) : unlink(path);
    return rc == 0 ? 0 : errno;
}
}  // namespace

bool DeleteTree(const char* path) {
    struct stat st;
    if (lstat(path, &st) != 0) return FailErrno();
    int rc = nftw(path, RemoveEntry, 32, FTW_DEPTH | FTW_PHYS);
    if (rc != 0) {
        if (rc > 0) errno = rc;
        return FailErrno();
    }
    return true;
}

bool ListFolder(const char* path, DirVisitor visit, void* context) {
    DIR* dir = opendir(path);
    if (!dir) return FailErrno();
    int dirFd = dirfd(dir);
    for (;;) {
        errno = 0;
        struct dirent* e = readdir(dir);
        if (!e) break;
        const char* name = e->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        DirEntry entry{name, false, false, name[0] == '.', false};
        unsigned char type = e->d_type;
        if (type == DT_LNK || type == DT_UNKNOWN) {
            struct stat st;
            if (type == DT_UNKNOWN && fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
                type = DT_LNK;
            entry.isSymlink = type == DT_LNK;
            if (fstatat(dirFd, name, &st, 0) == 0) {
                entry.isDirectory = S_ISDIR(st.st_mode);
                entry.isSystem = !S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode);
            } else {
                entry.isSystem = true;  // a dangling link
            }
        } else {
            entry.isDirectory = type == DT_DIR;
            entry.isSystem = type != DT_DIR && type != DT_REG;
        }
        if (!visit(context, entry)) break;
    }
    closedir(dir);
    return true;
}

// ---- Open files -------------------------------------------------------------

FileHandle OpenFile(const char* path, int32 mode) {
    if (mode < 0 || mode > 2) {
        Fail(FileError::Other);
        return nullptr;
    }
    int flags = O_CLOEXEC | (mode == 0 ? O_RDONLY : (O_RDWR | O_CREAT));
    if (mode != 0) {
        // A read-only file is never opened for writing, whoever runs the program.
        struct stat st;
        if (stat(path, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR) == 0) {
            Fail(FileError::AccessDenied);
            return nullptr;
        }
    }
    int fd = open(path, flags, 0666);
    if (fd < 0) {
        FailErrno();
        return nullptr;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        close(fd);
        Fail(FileError::AccessDenied);
        return nullptr;
    }
    if (flock(fd, (mode == 0 ? LOCK_SH : LOCK_EX) | LOCK_NB) != 0) {
        close(fd);
        Fail(FileError::SharingViolation);
        return nullptr;
    }
    if (mode == 1 && ftruncate(fd, 0) != 0) {
        int saved = errno;
        close(fd);
        errno = saved;
        FailErrno();
        return nullptr;
    }
    return ToHandle(fd);
}

FileError ProbeReadAccess(const char* path) {
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return tLastError = ErrorFromErrno(errno);
    FileError result = FileError::None;
    if (flock(fd, LOCK_SH | LOCK_NB) != 0) result = errno == EWOULDBLOCK ? FileError::SharingViolation : ErrorFromErrno(errno);
    close(fd);
    if (result != FileError::None) tLastError = result;
    return result;
}

bool CloseFile(FileHandle handle) {
    int fd = ToFd(handle);
    if (fd < 0) return Fail(FileError::Other);
    if (close(fd) != 0) return FailErrno();
    return true;
}

namespace {
bool Seek(FileHandle handle, off_t offset, int whence) {
    int fd = ToFd(handle);
    if (fd < 0) return Fail(FileError::Other);
    if (lseek(fd, offset, whence) < 0) return FailErrno();
    return true;
}
}  // namespace

bool SeekFileTo(FileHandle handle, int64 position) { return Seek(handle, position, SEEK_SET); }
bool SeekFileFromEnd(FileHandle handle, int64 back) { return Seek(handle, -back, SEEK_END); }
bool SeekFileBy(FileHandle handle, int64 offset) { return Seek(handle, offset, SEEK_CUR); }

int64 TellFile(FileHandle handle) {
    int fd = ToFd(handle);
    if (fd < 0) return -1;
    off_t pos = lseek(fd, 0, SEEK_CUR);
    if (pos < 0) FailErrno();
    return pos;
}

int64 GetOpenFileSize(FileHandle handle) {
    int fd = ToFd(handle);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) {
        FailErrno();
        return -1;
    }
    return st.st_size;
}

uint64 ReadFile(FileHandle handle, void* buffer, uint64 count) {
    int fd = ToFd(handle);
    if (fd < 0) return 0;
    uint64 done = 0;
    while (done < count) {
        uint64 step = count - done;
        if (step > (1u << 30)) step = 1u << 30;
        ssize_t n = read(fd, static_cast<char*>(buffer) + done, step);
        if (n < 0) {
            if (errno == EINTR) continue;
            FailErrno();
            break;
        }
        if (n == 0) break;
        done += static_cast<uint64>(n);
    }
    return done;
}

uint64 WriteFile(FileHandle handle, const void* buffer, uint64 count) {
    int fd = ToFd(handle);
    if (fd < 0) return 0;
    uint64 done = 0;
    while (done < count) {
        uint64 step = count - done;
        if (step > (1u << 30)) step = 1u << 30;
        ssize_t n = write(fd, static_cast<const char*>(buffer) + done, step);
        if (n < 0) {
            if (errno == EINTR) continue;
            FailErrno();
            break;
        }
        if (n == 0) break;
        done += static_cast<uint64>(n);
    }
    return done;
}

// ---- Change notification ----------------------------------------------------

struct FolderWatcher {
    int fd;
};

FolderWatcher* CreateFolderWatcher() {
    int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) {
        FailErrno();
        return nullptr;
    }
    return new FolderWatcher{fd};
}

void DestroyFolderWatcher(FolderWatcher* watcher) {
    if (!watcher) return;
    close(watcher->fd);
    delete watcher;
}

int32 GetFolderWatcherFd(FolderWatcher* watcher) { return watcher ? watcher->fd : -1; }

int32 AddFolderWatch(FolderWatcher* watcher, const char* path) {
    constexpr uint32 kMask = IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO |
                             IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
    int wd = inotify_add_watch(watcher->fd, path, kMask);
    if (wd < 0) FailErrno();
    return wd;
}

void RemoveFolderWatch(FolderWatcher* watcher, int32 watchId) {
    if (watcher && watchId >= 0) inotify_rm_watch(watcher->fd, watchId);
}

uint32 ReadFolderEvents(FolderWatcher* watcher, FolderEventVisitor visit, void* context) {
    if (!watcher) return 0;
    alignas(struct inotify_event) char buffer[16384];
    uint32 delivered = 0;
    for (;;) {
        ssize_t n = read(watcher->fd, buffer, sizeof(buffer));
        if (n < 0) {
            if (errno == EINTR) continue;
            break;  // EAGAIN: nothing more waits
        }
        if (n == 0) break;
        for (ssize_t pos = 0; pos + static_cast<ssize_t>(sizeof(struct inotify_event)) <= n;) {
            const auto* e = reinterpret_cast<const struct inotify_event*>(buffer + pos);
            pos += static_cast<ssize_t>(sizeof(struct inotify_event) + e->len);
            if (pos > n) break;
            FolderEvent event{e->wd, 0, e->len ? e->name : ""};
            uint32 m = e->mask;
            if (m & IN_Q_OVERFLOW) {
                event.watchId = -1;
                event.kind = kFolderEventOverflow;
            } else {
                if (m & IN_CREATE) event.kind |= kFolderEventCreated;
                if (m & (IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB)) event.kind |= kFolderEventModified;
                if (m & IN_DELETE) event.kind |= kFolderEventDeleted;
                if (m & IN_MOVED_TO) event.kind |= kFolderEventMovedIn;
                if (m & IN_MOVED_FROM) event.kind |= kFolderEventMovedOut;
                if (m & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT)) event.kind |= kFolderEventWatchGone;
                if (m & IN_ISDIR) event.kind |= kFolderEventIsDirectory;
            }
            if (event.kind == 0) continue;
            visit(context, event);
            ++delivered;
        }
    }
    return delivered;
}

bool ResolveLinks(const char* path, char* buffer, uint32 size) {
    if (!path || !buffer || size == 0) return false;
    char* resolved = realpath(path, nullptr);
    if (!resolved) return false;
    const size_t length = std::strlen(resolved);
    const bool fits = length < size;
    if (fits) std::memcpy(buffer, resolved, length + 1);
    std::free(resolved);
    return fits;
}

bool GetFileMode(const char* path, uint32* mode) {
    struct stat info;
    if (!path || stat(path, &info) != 0) return false;
    if (mode) *mode = uint32(info.st_mode & 07777);
    return true;
}

bool SetFileMode(const char* path, uint32 mode) { return path && chmod(path, mode_t(mode & 07777)) == 0; }

}  // namespace Platform
