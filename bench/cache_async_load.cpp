// Loading many small resources from the content cache, against reading the
// same bytes from as many plain files.
//
// Setup (once, untimed): a scratch root folder with a Windows cache holding
// 10,000 entries of 64..512 bytes: every other one a header entry written
// with compression asked for ("H.Load"; text-like ones end up compressed,
// noise stays raw because compressing saves too little), the rest bodies
// written raw ("B.Load"). The same bytes also go to 10,000 plain files in 100
// folders.
//
// Benchmarks (the system's page cache is warm for both sides, so this
// measures the read path, not the disk):
//   BM_PlainFiles          open / read / close of each plain file;
//   BM_CacheAsyncLoad/0    every entry opened with OpenReadAsync, read, and
//                          the callbacks waited for through the manager's
//                          update; a fresh manager per iteration (set up
//                          untimed), so every page comes from the files;
//   BM_CacheAsyncLoad/1    the same with one manager kept across iterations
//                          (its own page memory already holds the bytes);
//   BM_CacheSyncLoad/0,1   OpenRead, Read, Close of each entry.
//
// Each cache benchmark also times a plain-file pass per iteration (untimed
// for the library) and reports x_plain: its time over the plain pass. The
// goal is x_plain <= 2 for the asynchronous load.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "App/System/CmdLine.h"
#include "Base/Platform/FileSystem.h"
#include "resources/cache/CacheMgr.h"

namespace {

constexpr uint32 kCount = 10000;
constexpr uint32 kFolders = 100;

uint32 Hash(uint32 x) {
    x ^= x >> 16;
    x *= 0x7feb352du;
    x ^= x >> 15;
    x *= 0x846ca68bu;
    x ^= x >> 16;
    return x;
}

struct Entry {
    CacheKey key;
    uint32 size;
    uint64 offset;  // in the shared buffers
    std::string path;
};

struct Fixture {
    std::string root;
    std::vector<Entry> entries;
    std::vector<uint8> expected;
    uint64 total = 0;
    bool ready = false;

    Fixture() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && base[0] ? base : "/tmp") + "/nvs_bench_load_XXXXXX";
        if (!mkdtemp(pattern.data())) return;
        root = pattern + "/";
        CmdLine::SetStrippedInstallationForTesting(0);
        SetCacheRootFolder(String(root.c_str()));

        entries.resize(kCount);
        for (uint32 i = 0; i < kCount; ++i) {
            Entry& e = entries[i];
            char name[32];
            std::snprintf(name, sizeof(name), "Res%05u", i);
            e.key = CacheKey{0, Symbol(i % 2 ? "B.Load" : "H.Load"), Symbol("/Load/"), Symbol(name)};
            e.size = 64 + Hash(i) % 449;
            e.offset = total;
            total += e.size;
            char path[64];
            std::snprintf(path, sizeof(path), "plain/d%02u/%s.bin", i % kFolders, name);
            e.path = root + path;
        }
        expected.resize(size_t(total));
        for (uint32 i = 0; i < kCount; ++i) {
            const Entry& e = entries[i];
            uint8* out = expected.data() + e.offset;
            const bool text = Hash(i * 7 + 3) % 3 != 0;  // two thirds compress well
            uint32 x = Hash(i + 100);
            for (uint32 j = 0; j < e.size; ++j) {
                x = x * 1664525u + 1013904223u;
                out[j] = text ? uint8("name=Door;mesh=/Levels/Door.mesh;"[(j + i) % 33] + ((j / 64) & 3))
                              : uint8(x >> 24);
            }
        }

        Configure();
        CacheMgr* mgr = CacheMgr::Get();
        for (uint32 i = 0; i < kCount; ++i) {
            const Entry& e = entries[i];
            CacheHandle* h = mgr->OpenWrite(e.key, 0, i % 2 ? 0 : 1);
            h->Write(expected.data() + e.offset, e.size, 0);
            h->Close();
        }
        mgr->Flush();
        ShutdownCache();

        for (uint32 d = 0; d < kFolders; ++d) {
            char folder[32];
            std::snprintf(folder, sizeof(folder), "plain/d%02u/", d);
            CreateDirectoryPath(String((root + folder).c_str()));
        }
        for (const Entry& e : entries) {
            const int fd = open(e.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (fd < 0) return;
            const bool ok = write(fd, expected.data() + e.offset, e.size) == ssize_t(e.size);
            close(fd);
            if (!ok) return;
        }
        ready = true;
    }
    ~Fixture() {
        ShutdownCache();
        if (!root.empty()) DeleteDirectoryTree(String(root.c_str()));
    }

    static void Configure() {
        uint8 active[8] = {1, 0, 0, 0, 0, 0, 0, 0};
        uint8 compress[8] = {1, 0, 0, 0, 0, 0, 0, 0};
        CacheMgr::Configure(active, compress, 64, 0, nullptr, 0);
    }

    // A manager whose tables are parsed and whose page memory holds nothing.
    CacheMgr* FreshManager() {
        ShutdownCache();
        Configure();
        CacheMgr* mgr = CacheMgr::Get();
        mgr->Exists(entries[0].key);
        mgr->Exists(entries[1].key);
        mgr->Flush();
        return mgr;
    }

    // One pass over the plain files; returns its seconds.
    double PlainPass(std::vector<uint8>& buffer) const {
        const auto start = std::chrono::steady_clock::now();
        for (const Entry& e : entries) {
            const int fd = open(e.path.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) return -1.0;
            const ssize_t n = read(fd, buffer.data() + e.offset, e.size);
            close(fd);
            if (n != ssize_t(e.size)) return -1.0;
        }
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

    bool Matches(const std::vector<uint8>& buffer) const { return buffer == expected; }
};

Fixture& GetFixture() {
    static Fixture fixture;
    return fixture;
}

void BM_PlainFiles(benchmark::State& state) {
    Fixture& f = GetFixture();
    if (!f.ready) return state.SkipWithError("the fixture could not be built");
    std::vector<uint8> buffer(f.expected.size());
    bool ok = true;
    for (auto _ : state) ok &= f.PlainPass(buffer) >= 0.0;
    if (!ok || !f.Matches(buffer)) return state.SkipWithError("a plain read failed");
    state.SetItemsProcessed(int64(state.iterations()) * kCount);
    state.SetBytesProcessed(int64(state.iterations()) * int64(f.total));
}

struct Done {
    uint32 count = 0;
    bool failed = false;
};
void OnDone(bool success, void* user) {
    Done* d = static_cast<Done*>(user);
    ++d->count;
    if (!success) d->failed = true;
}

// Runs one cache benchmark: before each timed pass a plain pass (and, for
// fresh runs, a new manager), untimed.
template <class Pass>
void RunCacheBenchmark(benchmark::State& state, Pass pass) {
    Fixture& f = GetFixture();
    if (!f.ready) return state.SkipWithError("the fixture could not be built");
    const bool keep = state.range(0) != 0;
    std::vector<uint8> buffer(f.expected.size());
    std::vector<uint8> plainBuffer(f.expected.size());
    double plainSeconds = 0.0, cacheSeconds = 0.0;
    bool ok = true;
    CacheMgr* mgr = keep ? f.FreshManager() : nullptr;
    for (auto _ : state) {
        state.PauseTiming();
        plainSeconds += f.PlainPass(plainBuffer);
        if (!keep) mgr = f.FreshManager();
        std::fill(buffer.begin(), buffer.end(), 0);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        ok &= pass(f, mgr, buffer);
        cacheSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.PauseTiming();
        ok &= f.Matches(buffer);
        state.ResumeTiming();
    }
    ShutdownCache();
    if (!ok) return state.SkipWithError("a cache read failed or returned wrong bytes");
    state.SetItemsProcessed(int64(state.iterations()) * kCount);
    state.SetBytesProcessed(int64(state.iterations()) * int64(f.total));
    if (plainSeconds > 0.0) state.counters["x_plain"] = cacheSeconds / plainSeconds;
}

bool AsyncPass(const Fixture& f, CacheMgr* mgr, std::vector<uint8>& buffer) {
    static std::vector<CacheHandle*> handles(kCount);
    Done done;
    for (uint32 i = 0; i < kCount; ++i) {
        const Entry& e = f.entries[i];
        handles[i] = mgr->OpenReadAsync(e.key, &OnDone, &done, 0);
        if (handles[i]->Read(buffer.data() + e.offset, e.size) != kCacheReadPending) done.failed = true;
    }
    while (done.count < kCount && !done.failed) {
        mgr->Update(~uint64(0));
        if (done.count < kCount) std::this_thread::yield();
    }
    for (CacheHandle* h : handles) h->Close();
    return !done.failed;
}

bool SyncPass(const Fixture& f, CacheMgr* mgr, std::vector<uint8>& buffer) {
    bool ok = true;
    for (const Entry& e : f.entries) {
        CacheHandle* h = mgr->OpenRead(e.key);
        ok &= h->Read(buffer.data() + e.offset, e.size) == kCacheReadDone;
        h->Close();
    }
    return ok;
}

void BM_CacheAsyncLoad(benchmark::State& state) { RunCacheBenchmark(state, &AsyncPass); }
void BM_CacheSyncLoad(benchmark::State& state) { RunCacheBenchmark(state, &SyncPass); }

BENCHMARK(BM_PlainFiles)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);
BENCHMARK(BM_CacheAsyncLoad)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);
BENCHMARK(BM_CacheSyncLoad)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

}  // namespace
