#pragma once
// File-system services of the operating-system layer (Linux). Paths are plain
// NUL-terminated byte strings with "/" separators; names keep their bytes.
// Engine code reaches these through Base/Platform/FileSystem.h.
#include "Base/Types.h"

namespace Platform {

// Outcome of a file operation, reduced to what the engine distinguishes.
enum class FileError : int32 {
    None = 0,
    NotFound,          // the file or a folder on the way is missing
    AccessDenied,      // permissions, or a read-only destination/target
    SharingViolation,  // another open of the file does not share the access asked for
    AlreadyExists,
    NotEmpty,
    Other,
};

// The error of the calling thread's last failed call in this layer.
FileError GetLastFileError();

struct FileInfo {
    bool isDirectory;
    bool isReadOnly;   // the owner has no write permission
    bool isHidden;     // the name begins with "."
    bool isSystem;     // neither a regular file nor a folder (device, socket, pipe)
    uint64 size;
    uint64 writeTime;  // FILETIME value (100 ns units since 1601-01-01 UTC)
    uint64 changeTime; // FILETIME value of the last status change (creation, rename, chmod)
};

// Follows symbolic links. False when the path cannot be examined.
bool GetFileInfo(const char* path, FileInfo* info);

// The file a path names once every symbolic link on the way is followed
// (absolute; the path itself when it is no link). False when the path does
// not exist or the links cannot be followed (a loop, a dangling link).
bool ResolveLinks(const char* path, char* buffer, uint32 size);

// The permission bits of a file (following links), and setting them.
bool GetFileMode(const char* path, uint32* mode);
bool SetFileMode(const char* path, uint32 mode);

// The program file's folder, without a final "/"; written into buffer (cut to
// fit, always terminated when size > 0). Returns the full length, 0 on failure.
uint32 GetExecutableFolder(char* buffer, uint32 size);

// Clears or sets the write permissions of the owner (the read-only mark).
bool SetReadOnly(const char* path, bool readOnly);

// One folder with default permissions.
bool CreateFolder(const char* path);

// Copies file contents and permissions. With overwrite false an existing
// destination fails with AlreadyExists; with overwrite true a read-only
// destination fails with AccessDenied (the caller decides whether to force).
// The copy is written beside the destination and renamed over it, so a failed
// copy never leaves a half-written destination.
bool CopyFile(const char* source, const char* destination, bool overwrite);

// Moves or renames; fails with AlreadyExists when the destination exists.
bool MoveFile(const char* source, const char* destination);

// Removes a file (not a folder). A read-only file fails with AccessDenied.
bool DeleteFile(const char* path);

// Removes an empty folder.
bool RemoveFolder(const char* path);

// Removes a folder and everything below it without following symbolic links.
bool DeleteTree(const char* path);

struct DirEntry {
    const char* name;  // valid during the callback only
    bool isDirectory;  // a symbolic link counts as what it points at
    bool isSymlink;
    bool isHidden;
    bool isSystem;
};

// Calls visit for each entry of the folder except "." and "..", in the order
// the system returns them; visit returns false to stop. False when the folder
// cannot be listed.
using DirVisitor = bool (*)(void* context, const DirEntry& entry);
bool ListFolder(const char* path, DirVisitor visit, void* context);

// Open files. A handle is an opaque non-null value; null means no file.
// Access follows sharing rules between the opens of this process and of every
// other process that uses this layer: a read open shares reading only, a
// write open shares nothing.
using FileHandle = void*;

enum class OpenMode : int32 {
    Read = 0,          // read; the file must exist; others may read
    ReadWriteNew = 1,  // read and write; truncate or create; exclusive
    ReadWrite = 2,     // read and write; open or create; exclusive
};

FileHandle OpenFile(const char* path, int32 mode);
// Waits for nothing: opens an existing file for reading under the read
// sharing rule and closes it again. None when it could be opened.
FileError ProbeReadAccess(const char* path);
bool CloseFile(FileHandle handle);
bool SeekFileTo(FileHandle handle, int64 position);       // from the beginning
bool SeekFileFromEnd(FileHandle handle, int64 back);      // to size - back
bool SeekFileBy(FileHandle handle, int64 offset);         // from the current position
int64 TellFile(FileHandle handle);                        // -1 on failure
int64 GetOpenFileSize(FileHandle handle);                 // -1 on failure
// Loops over partial transfers; returns the bytes moved (fewer on end of file
// or error).
uint64 ReadFile(FileHandle handle, void* buffer, uint64 count);
uint64 WriteFile(FileHandle handle, const void* buffer, uint64 count);

// Change notification over a set of folders (inotify). Each watched folder
// gets a watch id; events name the id and the entry's name inside it.
enum FolderEventKind : uint32 {
    kFolderEventCreated = 1,
    kFolderEventModified = 2,
    kFolderEventDeleted = 4,
    kFolderEventMovedIn = 8,
    kFolderEventMovedOut = 16,
    kFolderEventIsDirectory = 32,  // added to the kind when the entry is a folder
    kFolderEventOverflow = 64,     // events were lost: the caller must rescan
    kFolderEventWatchGone = 128,   // the watched folder itself was removed
};

struct FolderEvent {
    int32 watchId;     // -1 for overflow
    uint32 kind;       // FolderEventKind bits
    const char* name;  // entry name inside the watched folder, "" when none
};

struct FolderWatcher;
FolderWatcher* CreateFolderWatcher();
void DestroyFolderWatcher(FolderWatcher* watcher);
// The descriptor that becomes readable when events wait (for SleepAlertable).
int32 GetFolderWatcherFd(FolderWatcher* watcher);
// Watches one folder (not its subfolders); returns the watch id or -1.
int32 AddFolderWatch(FolderWatcher* watcher, const char* path);
void RemoveFolderWatch(FolderWatcher* watcher, int32 watchId);
// Reads every waiting event without blocking (through a 16384-byte buffer)
// and calls visit for each. Returns the number of events delivered.
using FolderEventVisitor = void (*)(void* context, const FolderEvent& event);
uint32 ReadFolderEvents(FolderWatcher* watcher, FolderEventVisitor visit, void* context);

}  // namespace Platform
