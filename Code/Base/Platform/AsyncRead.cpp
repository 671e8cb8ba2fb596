// Asynchronous reads: positioned (vectored) reads carried out by one I/O thread
// per service, completions handed back to the consumer thread through a
// finished list it drains in RunAsyncReadCompletions.
#include "Base/Platform/AsyncRead.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sys/uio.h>

#include <algorithm>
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
};

int64 ReadAsyncFileNow(AsyncFile* file, uint64 offset, void* buffer, uint32 size) {
    if (!file || !buffer) return -1;
    uint32 done = 0;
    while (done < size) {
        const ssize_t n = pread(file->fd, static_cast<char*>(buffer) + done, size - done, off_t(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (n == 0) break;
        done += uint32(n);
    }
    return int64(done);
}

namespace {

// A read as queued: one or more consecutive ranges of a file.
struct ReadJob {
    AsyncFile* file;
    uint64 offset;
    uint32 count;
    AsyncReadPart parts[kAsyncReadMaxParts];
};

// A finished part waiting for its completion routine.
struct Finished {
    AsyncReadCompletion completion;
    void* context;
    int32 error;
    uint32 bytes;
};

// Carries the job out with vectored positioned reads (continuing after a
// short read until the end of the file) and appends one entry per part.
template <typename FinishedList>
void CarryOut(const ReadJob& job, FinishedList& out) {
    uint64 total = 0;
    for (uint32 i = 0; i < job.count; ++i) total += job.parts[i].size;
    uint64 done = 0;
    int32 error = 0;
    while (done < total) {
        // The ranges still to fill, from the first byte not read yet.
        iovec vectors[kAsyncReadMaxParts];
        uint32 vectorCount = 0;
        uint64 start = 0;
        for (uint32 i = 0; i < job.count; ++i) {
            const AsyncReadPart& part = job.parts[i];
            const uint64 end = start + part.size;
            if (end > done && part.size != 0) {
                const uint64 skip = done > start ? done - start : 0;
                vectors[vectorCount].iov_base = static_cast<char*>(part.buffer) + skip;
                vectors[vectorCount].iov_len = size_t(part.size - skip);
                ++vectorCount;
            }
            start = end;
        }
        const ssize_t n = preadv(job.file->fd, vectors, int(vectorCount), static_cast<off_t>(job.offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            error = errno ? errno : EIO;
            break;
        }
        if (n == 0) break;  // end of file
        done += uint64(n);
    }
    uint64 start = 0;
    for (uint32 i = 0; i < job.count; ++i) {
        const AsyncReadPart& part = job.parts[i];
        const uint64 got = done > start ? std::min<uint64>(done - start, part.size) : 0;
        // A part read in full is sound even when the read failed further on.
        out.push_back(Finished{part.completion, part.context, got == part.size ? 0 : error, uint32(got)});
        start += part.size;
    }
}

// A fixed list the I/O thread fills outside the service's lock.
struct PartList {
    Finished* items;
    uint32 size;
    void push_back(const Finished& f) { items[size++] = f; }
};

}  // namespace

struct AsyncReadService {
    int32 mode = kAsyncReadThreaded;
    std::mutex mutex;
    std::condition_variable workReady;     // I/O thread: jobs queued or stop
    std::condition_variable finishedReady; // consumer: completions waiting
    std::condition_variable idle;          // WaitAsyncReadsIdle
    std::deque<ReadJob> queued;
    std::deque<Finished> finished;
    uint32 busy = 0;  // jobs taken by the I/O thread and not yet finished
    bool stop = false;
    std::atomic<uint64> issued{0};
    std::atomic<uint64> calls{0};
    std::thread thread;

    void Run() {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            workReady.wait(lock, [this] { return stop || !queued.empty(); });
            if (queued.empty()) return;  // stop with nothing left
            const ReadJob job = queued.front();
            queued.pop_front();
            ++busy;
            lock.unlock();
            Finished parts[kAsyncReadMaxParts];
            PartList list{parts, 0};
            CarryOut(job, list);
            lock.lock();
            --busy;
            finished.insert(finished.end(), parts, parts + list.size);
            finishedReady.notify_all();
            if (queued.empty() && busy == 0) idle.notify_all();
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
        try {
            service->thread = std::thread([service] { service->Run(); });
        } catch (...) {
            delete service;
            return nullptr;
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
    if (service->thread.joinable()) service->thread.join();
    delete service;
}

bool IssueAsyncRead(AsyncReadService* service, AsyncFile* file, uint64 offset, void* buffer, uint32 size,
                    AsyncReadCompletion completion, void* context) {
    const AsyncReadPart part = {buffer, size, completion, context};
    return IssueAsyncReadParts(service, file, offset, &part, 1);
}

bool IssueAsyncReadParts(AsyncReadService* service, AsyncFile* file, uint64 offset, const AsyncReadPart* parts,
                         uint32 count) {
    if (!service || !file || !parts || count == 0 || count > kAsyncReadMaxParts) return false;
    ReadJob job;
    job.file = file;
    job.offset = offset;
    job.count = count;
    for (uint32 i = 0; i < count; ++i) {
        if (!parts[i].buffer || !parts[i].completion) return false;
        job.parts[i] = parts[i];
    }
    service->issued.fetch_add(count, std::memory_order_relaxed);
    service->calls.fetch_add(1, std::memory_order_relaxed);
    if (service->mode == kAsyncReadInline) {
        Finished done[kAsyncReadMaxParts];
        PartList list{done, 0};
        CarryOut(job, list);
        std::lock_guard<std::mutex> lock(service->mutex);
        service->finished.insert(service->finished.end(), done, done + list.size);
        return true;
    }
    {
        std::lock_guard<std::mutex> lock(service->mutex);
        service->queued.push_back(job);
    }
    service->workReady.notify_one();
    return true;
}

uint32 RunAsyncReadCompletions(AsyncReadService* service, uint32 milliseconds) {
    if (!service) return 0;
    std::vector<Finished> ready;
    {
        std::unique_lock<std::mutex> lock(service->mutex);
        auto hasWork = [service] { return !service->finished.empty(); };
        if (!hasWork() && milliseconds != 0 && service->mode == kAsyncReadThreaded) {
            if (milliseconds == 0xFFFFFFFFu) {
                // Nothing queued or running can never finish: do not wait forever.
                service->finishedReady.wait(lock, [service, &hasWork] {
                    return hasWork() || (service->queued.empty() && service->busy == 0);
                });
            } else {
                service->finishedReady.wait_for(lock, std::chrono::milliseconds(milliseconds), hasWork);
            }
        }
        ready.assign(service->finished.begin(), service->finished.end());
        service->finished.clear();
    }
    for (const Finished& f : ready) f.completion(f.context, f.error, f.bytes);
    return static_cast<uint32>(ready.size());
}

void WaitAsyncReadsIdle(AsyncReadService* service) {
    if (!service) return;
    std::unique_lock<std::mutex> lock(service->mutex);
    service->idle.wait(lock, [service] { return service->queued.empty() && service->busy == 0; });
}

uint64 GetAsyncReadsIssued(const AsyncReadService* service) {
    return service ? service->issued.load(std::memory_order_relaxed) : 0;
}

uint64 GetAsyncReadCalls(const AsyncReadService* service) {
    return service ? service->calls.load(std::memory_order_relaxed) : 0;
}

uint32 GetAsyncCompletionsWaiting(AsyncReadService* service) {
    if (!service) return 0;
    std::lock_guard<std::mutex> lock(service->mutex);
    return static_cast<uint32>(service->finished.size());
}

}  // namespace Platform
