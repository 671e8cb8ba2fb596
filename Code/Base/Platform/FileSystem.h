#pragma once
// File-system services: conversions between engine paths ("/Configs/NE.cfg",
// relative to the root folder) and system paths (absolute, "/" separators),
// existence and attribute queries, forced copy/move/delete, folder creation,
// listing and the file-handle wrappers used by the file streams.
//
// All operations are free functions, stateless and callable from any thread.
// Failures are reported through the result (false, 0, null or an empty String).
// The root folder and its path builders (GetRootDir, BuildSystemPath,
// BuildEnginePath) live in the run environment, Base/RunEnv.h.
#include "Base/List.h"
#include "Base/Types.h"

class String;

// An open file; null means no file. Closed by CloseHandleAndClear (Process.h).
using FileHandle = void*;

// ---- Paths ----------------------------------------------------------------

// The system path of an engine path (below folder when folder is not empty).
// Empty when the engine path climbs out of the root folder through "..".
String MakeSystemPath(const String& enginePath, const String& folder);
String MakeSystemPath(const String& enginePath);
// The engine path of a system path; empty for an absolute path outside the
// root folder or one that climbs out of it through "..".
String MakeEnginePath(const String& systemPath);
// True when a relative path (engine path or a name below a folder) stays
// inside its starting folder: no ".." walks above it.
bool IsContainedPath(const char* path);

// ---- Queries (system paths) -----------------------------------------------

// The file or folder exists with exactly the bytes of the path's last
// component; a final "/" tests the folder itself.
bool Exists(const String& path);
bool IsDirectory(const String& path);
bool IsReadOnly(const String& path);
uint64 GetFileSizeByName(const String& path);   // 0 when it cannot be examined
uint64 GetFileWriteTime(const String& path);    // FILETIME value, 0 when unknown

constexpr uint32 kWaitForever = 0xFFFFFFFFu;
// Waits until the file can be opened for reading: true at once for a missing
// file, a folder or a read-only file; retries a sharing conflict with delays of
// 100 ms doubling up to 3000 ms until timeoutMs (kWaitForever: no limit) has
// been waited; false on time-out or another error.
bool WaitForFileAccess(const String& path, uint32 timeoutMs, bool allowWriters);

// The content folders below the root folder: first-level folders whose names
// do not begin with "." and are not excluded ("Benchmarks", "Build", "Code",
// "Cache", "Captures", "Drivers", "PS3J", "PS3_Install", "Tools", "Temp", "Web"
// ignoring case, or holding one of them with its exact case). Each is the root
// folder followed by the name, without a final "/".
void GetContentFolders(List<String>& folders);
void GetContentFoldersIn(const String& rootDir, List<String>& folders);
bool IsExcludedContentFolder(const char* name);

// ---- Changes (system paths) -----------------------------------------------

bool CreateSingleDirectory(const String& path);
// Creates every missing folder above the path's last component ("a/b/file"
// creates a/b; "a/b/" creates a/b too).
void CreateDirectoryPath(const String& path);
bool MakeWritable(const String& path);
// Copies, overwriting a read-only destination; the copy is left writable.
bool CopyFileForced(const String& source, const String& destination);
// Moves or renames; fails when the destination exists.
bool RenameFile(const String& source, const String& destination);
// Deletes a file, making a read-only file writable first.
bool DeleteFileForced(const String& path);
// Deletes a folder with everything in it (symbolic links are removed, never followed).
bool DeleteDirectoryTree(const String& path);

// ---- Listing --------------------------------------------------------------

// The folder's direct entries that pass the pattern ("*", "*.*" or "*.ext",
// the extension compared ignoring case), each as folder + "/" + name. Hidden
// (dot) and special entries are skipped, folders unless includeFolders.
void FindFiles(const String& folder, const String& pattern, List<String>& files, bool includeFolders);
// Every file of the folder and its subfolders passing the pattern, breadth
// first. Folders beginning with "." and symbolic links to folders are not entered.
void FindFilesRecursive(const String& folder, const String& pattern, List<String>& files);
// The name-ending test of both listings: the pattern's text after its first
// "*" (the whole pattern without one), empty for "*" and "*.*".
bool MatchesFilePattern(const char* name, const String& pattern);

// ---- File handles ---------------------------------------------------------

// Modes: 0 read (must exist, others may read), 1 read/write truncating or
// creating (exclusive), 2 read/write opening or creating (exclusive); any
// other mode fails. Null on failure.
FileHandle OpenFile(const String& path, int32 mode);
// Origins: 0 from the beginning, 1 back from the end (position = size -
// offset), 2 from the current position (offset 0 succeeds at once); any other
// origin moves to the beginning.
bool SeekFile(FileHandle file, int64 offset, int32 origin);
int64 TellFile(FileHandle file);               // -1 on failure
uint64 GetFileSizeByHandle(FileHandle file);  // 0 on failure
// True only when exactly count bytes moved; a count of 0 succeeds, a count of
// 4 GiB or more fails.
bool ReadFileExact(FileHandle file, void* buffer, uint64 count);
bool WriteFileExact(FileHandle file, const void* buffer, uint64 count);

// ---- Launching ------------------------------------------------------------

// Starts the command line (program and arguments, split as by
// SplitCommandLine, never through a shell) as a detached process and, only
// when it really started, asks this program to end normally (exit status 1).
bool LaunchExecutable(const String& commandLine);
