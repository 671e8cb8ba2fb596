// The script resource's source scan (declared arguments, functions and the
// argument masks) against compiling the same source, on generated scripts of
// 200, 800 and 3,200 functions, each with ten locals and three calls into
// other functions of the file (named with the "g" prefix that the game's
// global check lets through). The scan should cost no more than the compile.
#include <benchmark/benchmark.h>

#include <string>

#include "Base/Array.h"
#include "script/Script.h"
#include "script/ScriptMgrImpl.h"
#include "script/ScriptVM.h"
#include "types/TypeList.h"

namespace {

std::string GeneratedScript(int functions) {
    std::string s;
    for (int a = 0; a < 8; ++a) s += "Arg" + std::to_string(a) + " = " + std::to_string(a) + " -- argument\n";
    for (int f = 0; f < functions; ++f) {
        s += "function gF" + std::to_string(f) + "(x)\n";
        for (int l = 0; l < 10; ++l)
            s += "  local v" + std::to_string(l) + " = x + " + std::to_string(l) +
                 (l % 4 == 0 ? " + Arg" + std::to_string((f + l) % 8) : std::string()) + "\n";
        const int callees[] = {(f + 1) % functions, (f * 7 + 3) % functions, f / 2};
        s += "  if v1 > v2 then\n";
        for (int c : callees) s += "    gF" + std::to_string(c) + "(v3)\n";
        s += "  end\n  return v9\nend\n";
    }
    return s;
}

struct ScanMachine {
    ScanMachine() {
        InstallScriptMgr(true);
        manager = ScriptMgrImpl::GetImpl();
        TypeList list;
        manager->Init(list);
    }
    ~ScanMachine() {
        manager->Shutdown();
        InstallScriptMgr(false);
    }
    ScriptMgrImpl* manager;
};

void BM_ScanSource(benchmark::State& state) {
    ScanMachine m;
    const std::string text = GeneratedScript(int(state.range(0)));
    const String source(text.c_str(), uint32(text.size()));
    for (auto _ : state) {
        Script s;
        s.ScanSource(source);
        benchmark::DoNotOptimize(s.mFunctionArgMasks.Size());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_ScanSource)->Arg(200)->Arg(800)->Arg(3200)->Unit(benchmark::kMillisecond);

void BM_CompileSource(benchmark::State& state) {
    ScanMachine m;
    const std::string text = GeneratedScript(int(state.range(0)));
    Array<String> declarations;
    for (int a = 0; a < 8; ++a) declarations.PushBack(String(("Arg" + std::to_string(a)).c_str()));
    const Array<String> modules;
    for (auto _ : state) {
        Array<uint8> chunk;
        const char* p = text.c_str();
        if (!ScriptVM::Get().Compile(String("/Bench/Scan.lua"), &p, declarations, modules, chunk)) {
            state.SkipWithError("the generated script does not compile");
            break;
        }
        benchmark::DoNotOptimize(chunk.Size());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_CompileSource)->Arg(200)->Arg(800)->Arg(3200)->Unit(benchmark::kMillisecond);

}  // namespace
