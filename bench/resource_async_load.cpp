// Loading 10,000 small cached resources asynchronously through the resource
// manager, against reading the same bytes with plain file reads.
//
// Setup (once, untimed): a scratch root folder (a stripped installation: no
// source files are looked at), a small cached resource class, and for each
// of 10,000 resources a cache header (a few bytes: no source files, no
// property text, the class's version, no dependencies) and a 64-byte body in
// the Windows cache, stored uncompressed. The same header and body bytes are
// also written as one plain file per resource.
//
//   BM_PlainFileReads      open, read the whole file, close, per resource.
//   BM_ResourceAsyncLoad   every resource unloaded (untimed), then timed:
//                          ResourceMgr::Load (asynchronous) for all 10,000,
//                          then the cache manager's update until every one
//                          is loaded (header and body each through one
//                          asynchronous cache read).
// Both read warm files (the system's page cache holds them): this measures
// the per-resource cost of the two paths, not the disk.
//
// Counters: items_per_second (resources). At exit the ratio of the mean
// times (resource manager / plain reads) is printed; the goal is within 2x.
// NVS_BENCH_TRACE=1 prints the loader's counters while the loads are polled
// (diagnosis of a run that does not finish).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "App/System/CmdLine.h"
#include "Base/Platform/FileSystem.h"
#include "resources/ResourceLoad.h"
#include "resources/ResourceMgr.h"
#include "resources/cache/CacheMgr.h"
#include "types/ObjectType.h"
#include "types/ObjectTypeRegistry.h"
#include "types/RegistryLock.h"
#include "types/ResourceBase.h"
#include "types/TypeList.h"

namespace benchres {

// A small cached resource: its body is read into a member buffer.
class TinyRes : public ResourceBase {
    NS_DECLARE_CLASS(TinyRes, ResourceBase)
public:
    uint8 mBytes[64];
    const char* const* GetSourceExtensions() const override {
        static const char* const kExt[] = {".tiny", nullptr};
        return kExt;
    }
    bool IsCached() const override { return true; }
    bool ReadCacheBody(CacheHandle* body) override {
        if (!body) return true;
        const uint32 size = body->GetSize();
        if (size > sizeof(mBytes)) return false;
        return size == 0 || body->Read(mBytes, size) != kCacheReadFailed;
    }
};

}  // namespace benchres

NS_IMPLEMENT_CLASS(benchres::TinyRes, ResourceBase, "/NE/Types/BenchRes/")

namespace {

using benchres::TinyRes;

constexpr uint32 kCount = 10000;
constexpr uint32 kBodySize = 64;

double gPlainSeconds = 0.0;
double gManagerSeconds = 0.0;

struct Fixture {
    std::string root;
    std::vector<std::string> plainFiles;
    std::vector<ResourceEntry*> entries;
    // Held for the whole run: an unreferenced resource joins the manager's
    // flush queue and would be destroyed.
    std::vector<TypeRes> references;
    bool ready = false;

    Fixture() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && base[0] ? base : "/tmp") + "/nvs_bench_resload_XXXXXX";
        if (!mkdtemp(pattern.data())) return;
        root = pattern + "/";
        std::string plain = root + "plain/";
        if (mkdir(plain.c_str(), 0755) != 0) return;
        SetRootDirForTesting(String(root.c_str()));
        CmdLine::SetStrippedInstallationForTesting(1);
        TypeList list;
        list.AddType(Object::GetTypeDesc());
        list.AddType(ResourceBase::GetTypeDesc());
        list.AddType(TinyRes::GetTypeDesc());
        ObjectTypeRegistry::Get().RegisterTypes(list);
        list.Release();
        ObjectTypeRegistry::Get().Init();

        SetCacheRootFolder(String(root.c_str()));
        uint8 active[8] = {1, 0, 0, 0, 0, 0, 0, 0};
        uint8 compress[8] = {};
        CacheMgr::Configure(active, compress, 256, 0, nullptr, 0);
        CacheMgr* cache = CacheMgr::Get();
        ResourceMgr& manager = ResourceMgr::Get();
        manager.Init();

        Array<uint8> header;
        Array<uint8> own;
        for (int i = 0; i < 4; ++i) own.PushBack(uint8(ResourceBase::kBaseVersion >> (8 * i)));
        BuildResourceHeader(header, 0, Array<ScopedPath>(), String(), own, Array<String>());
        std::vector<uint8> body(kBodySize);

        references.reserve(kCount);
        BeginNoLoading();
        for (uint32 i = 0; i < kCount; ++i) {
            char name[32];
            std::snprintf(name, sizeof(name), "/Bench/R%05u.tiny", i);
            references.emplace_back();
            TypeRes& reference = references.back();
            manager.ResolveByPath(reference, String(name), nullptr);
            ResourceEntry* entry = manager.FindEntry(reference.GetType());
            if (!entry || !entry->mObject) break;
            entries.push_back(entry);
            for (uint32 b = 0; b < kBodySize; ++b) body[b] = uint8(i + b);
            Write(cache, MakeResourceCacheKey(*entry, kStreamHeader), header.Data(), uint32(header.Size()));
            Write(cache, MakeResourceCacheKey(*entry, kStreamBody), body.data(), kBodySize);
            // The same bytes as one plain file.
            char fileName[32];
            std::snprintf(fileName, sizeof(fileName), "R%05u", i);
            std::string path = plain + fileName;
            FILE* file = std::fopen(path.c_str(), "wb");
            if (!file) break;
            std::fwrite(header.Data(), 1, header.Size(), file);
            std::fwrite(body.data(), 1, body.size(), file);
            std::fclose(file);
            plainFiles.push_back(path);
            if (i % 500 == 0) cache->Update(~uint64(0));
        }
        EndNoLoading();
        cache->Flush();
        ready = entries.size() == kCount && plainFiles.size() == kCount;
    }
    ~Fixture() {
        references.clear();
        ResourceMgr::Get().Shutdown();
        ShutdownCache();
        if (!root.empty()) DeleteDirectoryTree(String(root.c_str()));
    }
    static void Write(CacheMgr* cache, const CacheKey& key, const uint8* data, uint32 size) {
        CacheHandle* handle = cache->OpenWrite(key, 1, 0);
        handle->Write(data, size, 0);
        handle->Close();
    }
    void UnloadAll() {
        ResourceMgr& manager = ResourceMgr::Get();
        for (ResourceEntry* entry : entries) manager.Unload(*entry);
    }
};

Fixture& GetFixture() {
    static Fixture fixture;
    return fixture;
}

struct RatioReport {
    ~RatioReport() {
        if (gPlainSeconds > 0.0 && gManagerSeconds > 0.0)
            std::fprintf(stderr, "resource manager / plain reads: %.2fx (%.3f ms vs %.3f ms per 10,000)\n",
                         gManagerSeconds / gPlainSeconds, gManagerSeconds * 1e3, gPlainSeconds * 1e3);
    }
} gRatioReport;

void BM_PlainFileReads(benchmark::State& state) {
    Fixture& f = GetFixture();
    if (!f.ready) return state.SkipWithError("the resources could not be built");
    std::vector<uint8> buffer(4096);
    double seconds = 0.0;
    int64 iterations = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (const std::string& path : f.plainFiles) {
            const int fd = open(path.c_str(), O_RDONLY);
            if (fd < 0) return state.SkipWithError("a plain file could not be opened");
            const ssize_t got = read(fd, buffer.data(), buffer.size());
            close(fd);
            if (got <= 0) return state.SkipWithError("a plain file could not be read");
            benchmark::DoNotOptimize(buffer.data());
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++iterations;
    }
    if (iterations) gPlainSeconds = seconds / double(iterations);
    state.SetItemsProcessed(int64(state.iterations()) * kCount);
}

void BM_ResourceAsyncLoad(benchmark::State& state) {
    Fixture& f = GetFixture();
    if (!f.ready) return state.SkipWithError("the resources could not be built");
    ResourceMgr& manager = ResourceMgr::Get();
    CacheMgr* cache = CacheMgr::Get();
    double seconds = 0.0;
    int64 iterations = 0;
    for (auto _ : state) {
        state.PauseTiming();
        f.UnloadAll();
        const uint32 before = GetResourceLoadCounters().mSucceeded;
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        for (ResourceEntry* entry : f.entries) manager.Load(entry->mObject, false, true, false, false);
        uint64 polls = 0;
        while (GetResourceLoadCounters().mSucceeded - before < kCount) {
            cache->Update(~uint64(0));
            if (std::getenv("NVS_BENCH_TRACE") && ++polls % 1000000 == 0) {
                const ResourceLoadCounters& c = GetResourceLoadCounters();
                std::fprintf(stderr, "polls %llu: started %u async %u done %u failed %u\n", (unsigned long long)polls,
                             c.mCacheLoads, c.mAsyncLoads, c.mSucceeded - before, c.mFailures);
            }
            if (GetResourceLoadCounters().mFailures != 0) return state.SkipWithError("a resource failed to load");
        }
        manager.ProcessQueues();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++iterations;
    }
    if (iterations) gManagerSeconds = seconds / double(iterations);
    state.SetItemsProcessed(int64(state.iterations()) * kCount);
}

BENCHMARK(BM_PlainFileReads)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResourceAsyncLoad)->Unit(benchmark::kMillisecond);

}  // namespace
