#pragma once
// Asynchronous file reads with completion routines (operating-system layer).
//
// A read service belongs to one consumer thread. Reads are issued by the
// consumer (or by any thread that serialises with it) and carried out by the
// service: either on an I/O thread of its own (kAsyncReadThreaded) or at once,
// inside IssueAsyncRead, on the issuing thread (kAsyncReadInline, meant for
// tests and tools that step the consumer by hand). Either way the completion
// routine of a read never runs inside IssueAsyncRead: it runs on the thread
// that calls RunAsyncReadCompletions, and only there, like a completion
// routine run during an alertable wait.
//
// Files are opened for reading with the sharing rule of the file layer (a
// read open shares reading only), so a writer that opens the file exclusively
// cannot get it while it is open here.
#include "Base/Types.h"

namespace Platform {

struct AsyncFile;
struct AsyncReadService;

// Opens an existing file for asynchronous reading. Null on failure.
AsyncFile* OpenAsyncFile(const char* path);
// Closes the file. No read of it may still be outstanding (see WaitAsyncReadsIdle).
void CloseAsyncFile(AsyncFile* file);
// Size of the open file in bytes, -1 on failure.
int64 GetAsyncFileSize(AsyncFile* file);

// Reads at once on the calling thread, outside any service (a positioned read
// that leaves the service's reads alone). Returns the bytes read (fewer at
// the end of the file) or -1 on an error.
int64 ReadAsyncFileNow(AsyncFile* file, uint64 offset, void* buffer, uint32 size);

enum AsyncReadMode : int32 {
    kAsyncReadThreaded = 0,  // one I/O thread carries the reads out
    kAsyncReadInline = 1,    // the issuing thread reads at once; completions still wait for RunAsyncReadCompletions
};

AsyncReadService* CreateAsyncReadService(int32 mode);
// Waits for the reads still being carried out, drops completions not yet run
// and ends the I/O thread.
void DestroyAsyncReadService(AsyncReadService* service);

// error: 0, or the system's error number of a failed read. bytes: bytes read
// (fewer than asked at the end of the file or on error).
using AsyncReadCompletion = void (*)(void* context, int32 error, uint32 bytes);

// Queues a read of size bytes at offset into buffer. False when the read
// cannot be issued at all (no service, no file, no buffer): no completion
// will come for it then. The buffer must stay valid until the completion ran
// or the service was destroyed.
bool IssueAsyncRead(AsyncReadService* service, AsyncFile* file, uint64 offset, void* buffer, uint32 size,
                    AsyncReadCompletion completion, void* context);

// One range of a multi-part read: size bytes into buffer, reported to
// completion(context, ...) on its own.
struct AsyncReadPart {
    void* buffer;
    uint32 size;
    AsyncReadCompletion completion;
    void* context;
};
constexpr uint32 kAsyncReadMaxParts = 64;

// Queues a read of consecutive ranges of the file, the first at offset and
// each next one right after the one before, into separate buffers: carried
// out as one vectored read. Every part gets its own completion, with the
// bytes that landed in its buffer (fewer, or none, at the end of the file)
// and the error of the read. False (no completion will come for any part)
// when the read cannot be issued, including count 0 or above
// kAsyncReadMaxParts, or a part without buffer or completion.
bool IssueAsyncReadParts(AsyncReadService* service, AsyncFile* file, uint64 offset, const AsyncReadPart* parts,
                         uint32 count);

// Runs, on the calling thread, the completion routines of every read that has
// finished, waiting up to milliseconds (0: poll; 0xFFFFFFFF: no limit) for the
// first one. Returns how many ran.
uint32 RunAsyncReadCompletions(AsyncReadService* service, uint32 milliseconds);

// Blocks until no read of the service is queued or being carried out (their
// completions may still wait to be run). Files may be closed afterwards.
void WaitAsyncReadsIdle(AsyncReadService* service);

// Reads issued through the service since it was created (accepted by
// IssueAsyncRead; every part of a multi-part read counts), the calls to the
// file system they took (a multi-part read is one), and reads finished whose
// completions have not run yet.
uint64 GetAsyncReadsIssued(const AsyncReadService* service);
uint64 GetAsyncReadCalls(const AsyncReadService* service);
uint32 GetAsyncCompletionsWaiting(AsyncReadService* service);

}  // namespace Platform
