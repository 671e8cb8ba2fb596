#pragma once
// The directory watch: reports files changed on disk below the root's content
// folders while the program runs. It spends no thread: change notifications
// are collected on the thread that started the watch (the main thread) while
// it waits in SleepAlertable (Process.h), and handed out by TakeChangedFiles.
//
// Starts and stops nest through a counter: the watch runs while the counter is
// positive after a start. Code that writes files into watched folders stops the
// watch first and starts it again afterwards, so its own writes are not
// reported. Reported: files created, written or moved in, once each, except
// names ending in ".tmp", folders and files gone again. When notifications are
// lost (the system's queue overflowed) the folders are rescanned and every file
// written or created since the previous scan is reported.
#include "Base/Types.h"

struct ScopedPath;
class String;
template <typename T>
class Array;

void StartDirectoryWatch();
// Starts watching the content folders of another root folder (ending in "/").
void StartDirectoryWatchIn(const String& rootDir);
void StopDirectoryWatch();
bool IsDirectoryWatchRunning();

// Moves the pending changed files into changed as {folder ending in "/", file
// name} engine paths, each once; true when at least one entry was added.
bool TakeChangedFiles(Array<ScopedPath>& changed);

// Number of folders currently watched (content folders and their subfolders).
uint32 GetDirectoryWatchFolderCount();
// Number of rescans done after lost notifications since the watch started.
uint32 GetDirectoryWatchRescanCount();
// Makes the next notification round behave as if the system had reported
// lost notifications (for tests of the rescan).
void SimulateDirectoryWatchOverflow();
