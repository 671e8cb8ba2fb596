// Asynchronous reads: positioned reads (pread) carried out by one I/O thread
// per service, completions handed back to the consumer thread through a
// finished list it drains in RunAsyncReadCompletions.
#include "Base/Platform/AsyncRead.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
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

struct ReadJob {
    AsyncFile* file;
    uint64 offset;
    void* buffer;
    uint32 size;
    AsyncReadCompletion completion;
    void* context;
    int32 error;
    uint32 bytes;
};

void CarryOut(ReadJob& job) {
    uint32 done = 0;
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

}  // namespace

struct AsyncReadService {
    int32 mode = kAsyncReadThreaded;
    std::mutex mutex;
    std::condition_variable workReady;     // I/O thread: jobs queued or stop
    std::condition_variable finishedReady; // consumer: completions waiting
    std::condition_variable idle;          // WaitAsyncReadsIdle
    std::deque<ReadJob> queued;
    std::deque<ReadJob> finished;
    uint32 busy = 0;  // jobs taken by the I/O thread and not yet finished
    bool stop = false;
    std::atomic<uint64> issued{0};
    std::thread thread;

    void Run() {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            workReady.wait(lock, [this] { return stop || !queued.empty(); });
            if (queued.empty()) return;  // stop with nothing left
            ReadJob job = queued.front();
            queued.pop_front();
            ++busy;
            lock.unlock();
            CarryOut(job);
            lock.lock();
            --busy;
            finished.push_back(job);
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
    if (!service || !file || !buffer || !completion) return false;
    ReadJob job = {file, offset, buffer, size, completion, context, 0, 0};
    service->issued.fetch_add(1, std::memory_order_relaxed);
    if (service->mode == kAsyncReadInline) {
        CarryOut(job);
        std::lock_guard<std::mutex> lock(service->mutex);
        service->finished.push_back(job);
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
    std::vector<ReadJob> ready;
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
    for (const ReadJob& job : ready) job.completion(job.context, job.error, job.bytes);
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

uint32 GetAsyncCompletionsWaiting(AsyncReadService* service) {
    if (!service) return 0;
    std::lock_guard<std::mutex> lock(service->mutex);
    return static_cast<uint32>(service->finished.size());
}

}  // namespace Platform
