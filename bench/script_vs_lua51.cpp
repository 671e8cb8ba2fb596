// Our script machine against Debian's lua5.1 program on the same script
// files (bench/scripts/), in the same run. Each iteration runs the script
// in-process on a fresh state with the standard libraries, then runs lua5.1
// on it as a child process. The child's start-up (the fastest of several runs
// of an empty script) is taken off its figures. The iteration time is ours;
// the counters give lua5.1's time and the ratios ours / lua5.1, as processor
// time (both sides single-threaded) and as elapsed time.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "script/machine/lauxlib.h"
#include "script/machine/lualib.h"

extern char** environ;

namespace {

const std::string kScripts = NS_BENCH_SCRIPTS;

struct Cost {
    double cpu = 0;   // seconds of processor time
    double wall = 0;  // seconds elapsed
};

double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double ThreadCpu() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

void* BenchAlloc(void*, void* ptr, size_t, size_t nsize) {
    if (nsize == 0) {
        free(ptr);
        return nullptr;
    }
    return realloc(ptr, nsize);
}

// Runs the file on a fresh state; false with the message on failure.
bool RunOurs(const std::string& path, Cost& cost, std::string& error) {
    double wall = Now(), cpu = ThreadCpu();
    lua_State* L = lua_newstate(BenchAlloc, nullptr);
    OpenScriptLibraries(L);
    bool ok = luaL_loadfile(L, path.c_str()) == 0 && lua_pcall(L, 0, 0, 0) == 0;
    if (!ok) error = lua_tostring(L, -1) ? lua_tostring(L, -1) : "error";
    lua_close(L);
    cost.cpu = ThreadCpu() - cpu;
    cost.wall = Now() - wall;
    return ok;
}

// Runs lua5.1 on the file with its output thrown away; false when it could
// not start or failed.
bool RunLua51(const std::string& path, Cost& cost) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    char program[] = "lua5.1";
    std::string file = path;
    char* argv[] = {program, file.data(), nullptr};
    double wall = Now();
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, program, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return false;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) return false;
    cost.wall = Now() - wall;
    cost.cpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
               double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// lua5.1's start-up: the fastest of several runs of the empty script.
const Cost& Lua51Startup() {
    static Cost startup = [] {
        Cost best{1e9, 1e9};
        for (int i = 0; i < 20; i++) {
            Cost c;
            if (!RunLua51(kScripts + "/empty.lua", c)) return Cost{};
            best.cpu = std::min(best.cpu, c.cpu);
            best.wall = std::min(best.wall, c.wall);
        }
        return best;
    }();
    return startup;
}

void BM_ScriptVsLua51(benchmark::State& state, const char* name) {
    const std::string path = kScripts + "/" + name;
    const Cost startup = Lua51Startup();
    Cost ours, theirs;
    for (auto _ : state) {
        Cost a, b;
        std::string error;
        if (!RunOurs(path, a, error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        if (!RunLua51(path, b)) {
            state.SkipWithError("lua5.1 could not run the script (is it installed?)");
            return;
        }
        ours.cpu += a.cpu;
        ours.wall += a.wall;
        theirs.cpu += std::max(0.0, b.cpu - startup.cpu);
        theirs.wall += std::max(0.0, b.wall - startup.wall);
        state.SetIterationTime(a.wall);
    }
    const double n = double(state.iterations());
    state.counters["ours_cpu_ms"] = ours.cpu / n * 1e3;
    state.counters["lua51_cpu_ms"] = theirs.cpu / n * 1e3;
    state.counters["lua51_wall_ms"] = theirs.wall / n * 1e3;
    state.counters["ratio_cpu"] = theirs.cpu > 0 ? ours.cpu / theirs.cpu : 0;
    state.counters["ratio_wall"] = theirs.wall > 0 ? ours.wall / theirs.wall : 0;
}

BENCHMARK_CAPTURE(BM_ScriptVsLua51, fib30, "fib.lua")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ScriptVsLua51, binary_trees14, "binary_trees.lua")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ScriptVsLua51, nbody100000, "nbody.lua")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ScriptVsLua51, matrix_norm200, "matrix_norm.lua")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ScriptVsLua51, concat_table1e6, "concat_table.lua")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ScriptVsLua51, concat_loop, "concat_loop.lua")->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
