// Asynchronous reads: positioned reads carried out by a small pool of I/O
// threads per service, completions handed back to the consumer thread through
// a finished list it drains in RunAsyncReadCompletions.
//
// Reads whose bytes are already in the system's page cache are copied at once
// on the issuing thread (preadv2 with RWF_NOWAIT), which saves two thread
// hand-offs per read. Sequential runs of reads ask the system to fetch the
// following bytes ahead (POSIX_FADV_WILLNEED, done on an I/O thread), so that
// a file read from start to end mostly takes that fast path.
#include "Base/Platform/AsyncRead.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

namespace Platform {

struct AsyncFile {
    int fd;
    // Sequential-run tracking, guarded by the mutex of the service issuing.
    uint64 lastEnd = ~uint64(0);  // end of the last read issued
    uint64 advisedEnd = 0;        // end of the range the system was asked to fetch
};

namespace {

constexpr uint32 kIoThreads = 2;

struct ReadJob {
    AsyncFile* file;
    uint64 offset;
    void* buffer;
    uint32 size;
    AsyncReadCompletion completion;  // null: a read-ahead hint only
    void* context;
    int32 error;
    uint32 bytes;         // bytes already read (a partial fast-path copy) / read in all
    uint64 adviseFrom;    // range to fetch ahead before reading; empty when equal
    uint64 adviseTo;
};

void Advise(const ReadJob& job) {
    if (job.adviseTo <= job.adviseFrom) return;
    posix_fadvise(job.file->fd, static_cast<off_t>(job.adviseFrom), static_cast<off_t>(job.adviseTo - job.adviseFrom),
                  POSIX_FADV_WILLNEED);
}

void CarryOut(ReadJob& job) {
    uint32 done = job.bytes;
    job.error = 0;
    while (done < job.size) {
        ssize_t n = pread(job.file->fd, static_cast<char*>(job.buffer) + done, job.size - done,
                          static_cast<off_t>(job.offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            job.error = errno ? errno : EIO;
            break;
        }
        if (n == 0) break;  // end of file
        done += static_cast<uint32>(n);
    }
    job.bytes = done;
}

// Copies what the page cache holds without waiting for the disk. True when
// the read is complete (all bytes, or the end of the file reached).
bool TryReadCached(ReadJob& job, std::atomic<bool>& supported) {
    if (!supported.load(std::memory_order_relaxed)) return false;
    while (job.bytes < job.size) {
        iovec io = {static_cast<char*>(job.buffer) + job.bytes, job.size - job.bytes};
        ssize_t n = preadv2(job.file->fd, &io, 1, static_cast<off_t>(job.offset + job.bytes), RWF_NOWAIT);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno != EAGAIN) supported.store(false, std::memory_order_relaxed);  // e.g. EOPNOTSUPP
            return false;
        }
        if (n == 0) return true;  // end of file: a short read, as pread gives
        job.bytes += static_cast<uint32>(n);
    }
    return true;
}

}  // namespace

struct AsyncReadService {
    int32 mode = kAsyncReadThreaded;
    std::mutex mutex;
    std::condition_variable workReady;     // I/O threads: jobs queued or stop
    std::condition_variable finishedReady; // consumer: completions waiting (or idle)
    std::condition_variable idle;          // WaitAsyncReadsIdle
    std::deque<ReadJob> queued;
    std::deque<ReadJob> finished;
    uint32 busy = 0;  // jobs taken by an I/O thread and not yet finished
    bool stop = false;
    std::atomic<uint64> issued{0};
    std::atomic<uint32> readAhead{0};
    std::atomic<bool> nowaitSupported{true};
    std::vector<std::thread> threads;

    bool IsIdle() const { return queued.empty() && busy == 0; }

    void Run() {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            workReady.wait(lock, [this] { return stop || !queued.empty(); });
            if (queued.empty()) return;  // stop with nothing left
            ReadJob job = queued.front();
            queued.pop_front();
            ++busy;
            lock.unlock();
            Advise(job);
            if (job.completion) CarryOut(job);
            lock.lock();
            --busy;
            const bool idleNow = IsIdle();
            if (job.completion) {
                // The consumer waits only while the list is empty: one wake
                // per batch of completions is enough.
                const bool wasEmpty = finished.empty();
                finished.push_back(job);
                if (wasEmpty) finishedReady.notify_all();
            } else if (idleNow) {
                finishedReady.notify_all();  // an unlimited wait ends when nothing is left
            }
            if (idleNow) {
                finishedReady.notify_all();
                idle.notify_all();
            }
        }
    }
};

AsyncFile* OpenAsyncFile(const char* path) {
    if (!path) return nullptr;
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st;
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode) || flock(fd, LOCK_SH | LOCK_NB) != 0) {
        close(fd);
        return nullptr;
    }
    AsyncFile* file = new (std::nothrow) AsyncFile{fd};
    if (!file) close(fd);
    return file;
}

void CloseAsyncFile(AsyncFile* file) {
    if (!file) return;
    close(file->fd);
    delete file;
}

int64 GetAsyncFileSize(AsyncFile* file) {
    struct stat st;
    if (!file || fstat(file->fd, &st) != 0) return -1;
    return static_cast<int64>(st.st_size);
}

AsyncReadService* CreateAsyncReadService(int32 mode) {
    AsyncReadService* service = new (std::nothrow) AsyncReadService;
    if (!service) return nullptr;
    service->mode = mode == kAsyncReadInline ? kAsyncReadInline : kAsyncReadThreaded;
    if (service->mode == kAsyncReadThreaded) {
        service->readAhead.store(kAsyncDefaultReadAhead, std::memory_order_relaxed);
        try {
            for (uint32 i = 0; i < kIoThreads; ++i) service->threads.emplace_back([service] { service->Run(); });
        } catch (...) {
            if (service->threads.empty()) {
                delete service;
                return nullptr;
            }
        }
    }
    return service;
}

void DestroyAsyncReadService(AsyncReadService* service) {
    if (!service) return;
    {
        std::lock_guard<std::mutex> lock(service->mutex);
        service->stop = true;
    }
    service->workReady.notify_all();
    for (std::thread& thread : service->threads)
        if (thread.joinable()) thread.join();
    delete service;
}

void SetAsyncReadAhead(AsyncReadService* service, uint32 bytes) {
    if (service) service->readAhead.store(bytes, std::memory_order_relaxed);
}

bool IssueAsyncRead(AsyncReadService* service, AsyncFile* file, uint64 offset, void* buffer, uint32 size,
                    AsyncReadCompletion completion, void* context) {
    if (!service || !file || !buffer || !completion) return false;
    ReadJob job = {file, offset, buffer, size, completion, context, 0, 0, 0, 0};
    service->issued.fetch_add(1, std::memory_order_relaxed);
    if (service->mode == kAsyncReadInline) {
        CarryOut(job);
        std::lock_guard<std::mutex> lock(service->mutex);
        service->finished.push_back(job);
        return true;
    }

    // A read that continues the previous one of the file keeps the system
    // fetching ahead; the hint is renewed when half the window is used.
    const uint32 window = service->readAhead.load(std::memory_order_relaxed);
    {
        std::lock_guard<std::mutex> lock(service->mutex);
        const uint64 end = offset + size;
        if (window != 0 && offset == file->lastEnd && file->advisedEnd < end + window / 2) {
            job.adviseFrom = file->advisedEnd > offset ? file->advisedEnd : offset;
            job.adviseTo = end + window;
            file->advisedEnd = job.adviseTo;
        }
        file->lastEnd = end;
    }

    const bool cached = TryReadCached(job, service->nowaitSupported);
    {
        std::lock_guard<std::mutex> lock(service->mutex);
        if (cached) {
            service->finished.push_back(job);
            if (job.adviseTo > job.adviseFrom) {
                ReadJob hint = job;
                hint.completion = nullptr;
                service->queued.push_back(hint);
            }
        } else {
            service->queued.push_back(job);
        }
    }
    if (cached) service->finishedReady.notify_all();
    if (!cached || job.adviseTo > job.adviseFrom) service->workReady.notify_one();
    return true;
}

uint32 RunAsyncReadCompletions(AsyncReadService* service, uint32 milliseconds) {
    if (!service) return 0;
    std::vector<ReadJob> ready;
    {
        std::unique_lock<std::mutex> lock(service->mutex);
        auto hasWork = [service] { return !service->finished.empty(); };
        if (!hasWork() && milliseconds != 0 && service->mode == kAsyncReadThreaded) {
            if (milliseconds == 0xFFFFFFFFu) {
                // Nothing queued or running can never finish: do not wait forever.
                service->finishedReady.wait(lock, [service, &hasWork] { return hasWork() || service->IsIdle(); });
            } else {
                service->finishedReady.wait_for(lock, std::chrono::milliseconds(milliseconds), hasWork);
            }
        }
        ready.assign(service->finished.begin(), service->finished.end());
        service->finished.clear();
    }
    for (const ReadJob& job : ready) job.completion(job.context, job.error, job.bytes);
    return static_cast<uint32>(ready.size());
}

void WaitAsyncReadsIdle(AsyncReadService* service) {
    if (!service) return;
    std::unique_lock<std::mutex> lock(service->mutex);
    service->idle.wait(lock, [service] { return service->IsIdle(); });
}

uint64 GetAsyncReadsIssued(const AsyncReadService* service) {
    return service ? service->issued.load(std::memory_order_relaxed) : 0;
}

uint32 GetAsyncCompletionsWaiting(AsyncReadService* service) {
    if (!service) return 0;
    std::lock_guard<std::mutex> lock(service->mutex);
    return static_cast<uint32>(service->finished.size());
}

}  // namespace Platform
