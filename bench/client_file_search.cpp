// The client's content-file search: the crawl of a tree of 20,000 files
// against std::filesystem::recursive_directory_iterator over the same tree,
// and draining 10,000 found-file records into the resource manager against
// handing the same paths to it directly.
#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "App/Frame/ClientFrameworkWin.h"
#include "App/Frame/FoundFiles.h"
#include "Base/Platform/FileSystem.h"
#include "resources/ResourceMgr.h"

namespace {

constexpr int kFolders = 100;
constexpr int kFilesPerFolder = 200;  // 20,000 files

// A tree of 100 folders (10 of 10 below "Data") with 200 files each, made
// once and removed at exit.
const std::string& Tree() {
    static std::string root;
    if (!root.empty()) return root;
    char pattern[] = "/tmp/nvs_bench_XXXXXX";
    if (!mkdtemp(pattern)) return root;
    root = std::string(pattern) + "/";
    const char* const extensions[] = {".png", ".txt", ".lua", ".npkg", ".wav"};
    mkdir((root + "Data").c_str(), 0755);
    for (int a = 0; a < 10; ++a) {
        const std::string upper = root + "Data/f" + std::to_string(a);
        mkdir(upper.c_str(), 0755);
        for (int b = 0; b < kFolders / 10; ++b) {
            const std::string folder = upper + "/g" + std::to_string(b);
            mkdir(folder.c_str(), 0755);
            for (int i = 0; i < kFilesPerFolder; ++i) {
                const std::string file = folder + "/file" + std::to_string(i) + extensions[i % 5];
                if (FILE* f = std::fopen(file.c_str(), "wb")) std::fclose(f);
            }
        }
    }
    std::atexit([] { DeleteDirectoryTree(String(root.c_str())); });
    return root;
}

void BM_CrawlFolders(benchmark::State& state) {
    const std::string& root = Tree();
    const String rootText(root.c_str());
    size_t posted = 0;
    for (auto _ : state) {
        FoundFileQueue queue;
        FoundFilePoster poster(queue, rootText);
        std::deque<String> folders{String((root + "Data").c_str())};
        CrawlFolders(poster, folders);
        posted = poster.GetPostedCount();
        state.PauseTiming();
        queue.Clear();
        state.ResumeTiming();
    }
    state.counters["files"] = double(posted);
}

void BM_RecursiveDirectoryIterator(benchmark::State& state) {
    const std::string& root = Tree();
    size_t files = 0;
    for (auto _ : state) {
        files = 0;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root + "Data"))
            if (entry.is_regular_file()) {
                benchmark::DoNotOptimize(entry.path().native().data());
                ++files;
            }
    }
    state.counters["files"] = double(files);
}

constexpr int kRecords = 10000;

std::vector<String> RecordPaths() {
    std::vector<String> paths;
    for (int i = 0; i < kRecords; ++i) paths.push_back(String(("/Data/bench/file" + std::to_string(i) + ".none").c_str()));
    return paths;
}

void BM_DrainFoundFiles(benchmark::State& state) {
    const std::vector<String> paths = RecordPaths();
    ClientFrameworkWin frame;
    ResourceMgr& resources = ResourceMgr::Get();
    for (auto _ : state) {
        state.PauseTiming();
        for (const String& path : paths) frame.GetFoundFiles().Post(path, path);
        resources.SetFoundFilesRegistered(false);
        resources.SetSearchFinished(true);
        state.ResumeTiming();
        while (!resources.AreFoundFilesRegistered()) frame.DrainFoundFiles();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kRecords);
}

void BM_RegisterFoundFileDirectly(benchmark::State& state) {
    const std::vector<String> paths = RecordPaths();
    ResourceMgr& resources = ResourceMgr::Get();
    for (auto _ : state) {
        for (const String& path : paths) resources.RegisterFoundFile(path, false);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kRecords);
}

BENCHMARK(BM_CrawlFolders)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecursiveDirectoryIterator)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrainFoundFiles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RegisterFoundFileDirectly)->Unit(benchmark::kMillisecond);

}  // namespace
