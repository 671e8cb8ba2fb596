// Cold-cache read throughput of a 100 MB cache file through the content
// cache, against plain sequential reading of the same file ("cat").
//
// Setup (once, untimed): a scratch root folder with a Windows cache holding
//   - "B.Bench": one 100 MB entry, read with synchronous 1 MB reads;
//   - "H.Bench": 100 entries of 1 MB, read with asynchronous reads all queued
//     at once and delivered through the manager's update.
// Before each iteration the files are flushed and dropped from the system's
// page cache (posix_fadvise DONTNEED), so every byte comes from the disk. Stored uncompressed: this measures the
// read path, not decompression.
//
// Counters: bytes_per_second (MB/s shown by the library). The goal is the
// cache within 1.5x of the plain read. Each read way has its like-for-like
// baseline: synchronous reads into one buffer of the entry's size against
// BM_PlainReadIntoWholeBuffer, synchronous reads of each piece into one
// small reused buffer (BM_CacheSynchronousReadReused, as a streaming reader
// does) against BM_PlainSequentialRead, and the asynchronous reads (each
// into its own part of one large buffer, all in flight at once) against
// BM_PlainReadIntoWholeBuffer/1024. Where the destination leaves the
// processor's caches, writing it can cost more than the read itself (on a
// virtual machine several times more), so only like against like says what
// the cache adds.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "App/System/CmdLine.h"
#include "Base/Platform/FileSystem.h"
#include "Base/Platform/ChildProcess.h"
#include "Base/Platform/Clock.h"
#include "resources/cache/CacheMgr.h"

namespace {

constexpr uint32 kMegabyte = 1024 * 1024;
constexpr uint32 kTotal = 100 * kMegabyte;
constexpr uint32 kSmallCount = 100;

struct Fixture {
    std::string root;
    std::string bigFile;
    std::string smallFile;
    bool ready = false;

    Fixture() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && base[0] ? base : "/tmp") + "/nvs_bench_cache_XXXXXX";
        if (!mkdtemp(pattern.data())) return;
        root = pattern + "/";
        bigFile = root + "Cache.Windows/B.Bench.cache";
        smallFile = root + "Cache.Windows/H.Bench.cache";
        CmdLine::SetStrippedInstallationForTesting(0);
        SetCacheRootFolder(String(root.c_str()));
        Configure();
        CacheMgr* mgr = CacheMgr::Get();
        std::vector<uint8> bytes(kTotal);
        for (uint32 i = 0; i < kTotal; ++i) bytes[i] = uint8(i * 2654435761u >> 24);
        Write(mgr, BigKey(), bytes.data(), kTotal);
        for (uint32 i = 0; i < kSmallCount; ++i) Write(mgr, SmallKey(i), bytes.data() + i * kMegabyte, kMegabyte);
        mgr->Flush();
        ready = GetFileSizeByName(String(bigFile.c_str())) >= kTotal &&
                GetFileSizeByName(String(smallFile.c_str())) >= kTotal;
    }
    ~Fixture() {
        ShutdownCache();
        if (!root.empty()) DeleteDirectoryTree(String(root.c_str()));
    }

    static void Configure() {
        uint8 active[8] = {1, 0, 0, 0, 0, 0, 0, 0};
        uint8 compress[8] = {};
        CacheMgr::Configure(active, compress, 256, 0, nullptr, 0);
    }
    static CacheKey BigKey() { return CacheKey{0, Symbol("B.Bench"), Symbol("/Bench/"), Symbol("Big")}; }
    static CacheKey SmallKey(uint32 i) {
        char name[16];
        std::snprintf(name, sizeof(name), "Small%03u", i);
        return CacheKey{0, Symbol("H.Bench"), Symbol("/Bench/"), Symbol(name)};
    }
    static void Write(CacheMgr* mgr, const CacheKey& key, const uint8* data, uint32 size) {
        CacheHandle* h = mgr->OpenWrite(key, 0, 0);
        h->Write(data, size, 0);
        h->Close();
        mgr->Update(~uint64(0));
    }

    // Makes the next read of the file come from the disk.
    static void DropFromPageCache(const std::string& path) {
        const int fd = open(path.c_str(), O_RDONLY);
        if (fd < 0) return;
        fdatasync(fd);
        posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        close(fd);
    }
    // The manager stays (its thread, open files and page memory are set up
    // once, as in a running game); its own page cache holds 8 MB, which a
    // sequential pass over 100 MB leaves without a single hit for the next.
    void Cold() {
        if (std::getenv("NVS_BENCH_WARM")) return;  // hand-off cost only (diagnosis)
        DropFromPageCache(bigFile);
        DropFromPageCache(smallFile);
    }
};

Fixture& GetFixture() {
    static Fixture fixture;
    return fixture;
}

// Plain reads of the cache file in chunks; with wholeBuffer each chunk lands
// at its own place in one buffer of the file's size, as the cache's reads do
// (a destination that does not stay in the processor's caches), else every
// chunk lands in the same small buffer.
void PlainRead(benchmark::State& state, bool wholeBuffer) {
    Fixture& f = GetFixture();
    if (!f.ready) return state.SkipWithError("cache files could not be built");
    const uint32 chunk = uint32(state.range(0)) * 1024;
    std::vector<uint8> buffer(wholeBuffer ? kTotal + chunk : chunk);
    uint64 total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        f.Cold();
        state.ResumeTiming();
        FileHandle file = OpenFile(String(f.bigFile.c_str()), 0);
        uint64 size = GetFileSizeByHandle(file);
        for (uint64 at = 0; at < size; at += chunk) {
            const uint64 n = size - at < chunk ? size - at : chunk;
            ReadFileExact(file, buffer.data() + (wholeBuffer ? at : 0), n);
        }
        CloseHandleAndClear(file);
        total += size;
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(int64(total));
}

void BM_PlainSequentialRead(benchmark::State& state) { PlainRead(state, false); }
void BM_PlainReadIntoWholeBuffer(benchmark::State& state) { PlainRead(state, true); }

void CacheSynchronousRead(benchmark::State& state, bool wholeBuffer) {
    Fixture& f = GetFixture();
    if (!f.ready) return state.SkipWithError("cache files could not be built");
    const uint32 chunk = uint32(state.range(0)) * 1024;
    std::vector<uint8> buffer(wholeBuffer ? kTotal : chunk);
    uint64 total = 0;
    bool ok = true;
    for (auto _ : state) {
        state.PauseTiming();
        f.Cold();
        CacheMgr* mgr = CacheMgr::Get();
        state.ResumeTiming();
        CacheHandle* h = mgr->OpenRead(Fixture::BigKey());
        const uint32 size = h->GetSize();
        for (uint32 at = 0; at < size; at += chunk) {
            const uint32 n = size - at < chunk ? size - at : chunk;
            ok &= h->Read(buffer.data() + (wholeBuffer ? at : 0), n) == kCacheReadDone;
        }
        h->Close();
        total += size;
    }
    if (!ok) state.SkipWithError("a read failed");
    state.SetBytesProcessed(int64(total));
}

void BM_CacheSynchronousRead(benchmark::State& state) { CacheSynchronousRead(state, true); }
void BM_CacheSynchronousReadReused(benchmark::State& state) { CacheSynchronousRead(state, false); }

struct Done {
    uint32 count = 0;
    bool failed = false;
};
void OnDone(bool success, void* user) {
    Done* d = static_cast<Done*>(user);
    ++d->count;
    if (!success) d->failed = true;
}

void BM_CacheAsynchronousReads(benchmark::State& state) {
    Fixture& f = GetFixture();
    if (!f.ready) return state.SkipWithError("cache files could not be built");
    std::vector<uint8> buffer(kTotal);
    uint64 total = 0;
    bool ok = true;
    for (auto _ : state) {
        state.PauseTiming();
        f.Cold();
        CacheMgr* mgr = CacheMgr::Get();
        state.ResumeTiming();
        Done done;
        CacheHandle* handles[kSmallCount];
        for (uint32 i = 0; i < kSmallCount; ++i) {
            handles[i] = mgr->OpenReadAsync(Fixture::SmallKey(i), &OnDone, &done, 0);
            handles[i]->Read(buffer.data() + i * kMegabyte, kMegabyte);
        }
        while (done.count < kSmallCount) {
            mgr->Update(~uint64(0));
            if (done.count < kSmallCount) Platform::SleepMs(1);
        }
        for (CacheHandle* h : handles) h->Close();
        ok &= !done.failed;
        total += uint64(kSmallCount) * kMegabyte;
    }
    if (!ok) state.SkipWithError("a read failed");
    state.SetBytesProcessed(int64(total));
}

BENCHMARK(BM_PlainSequentialRead)->Arg(1024)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_PlainReadIntoWholeBuffer)->Arg(1024)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_CacheSynchronousRead)->Arg(1024)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_CacheSynchronousReadReused)->Arg(1024)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_CacheAsynchronousReads)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
