// Script threads: starting a script function through a ScriptCall (a new
// coroutine, the module run in a fresh environment, the function resumed),
// and one frame's update over many sleeping threads.
#include <benchmark/benchmark.h>

#include "Base/Array.h"
#include "script/Script.h"
#include "script/ScriptMgrImpl.h"
#include "types/TypeList.h"

namespace {

struct Machine {
    Machine() {
        InstallScriptMgr(true);
        manager = ScriptMgrImpl::GetImpl();
        TypeList list;
        manager->Init(list);
        script = NewObject<Script>(Script::GetTypeDesc());
        script->SetSourcePath(String("/Bench/Threads.lua"));
        script->BuildFromSource(String("Speed = 2\nfunction Quick(x)\n  return x\nend\n"
                                       "function Nap()\n  while true do Sleep(1) end\nend\n"),
                                String("/Bench/Threads.lua"));
        script->SetState(kResourceLoaded);
        manager->OnScriptLoaded(*script);
    }
    ~Machine() {
        script.Reset();
        manager->Shutdown();
        InstallScriptMgr(false);
    }
    ScriptMgrImpl* manager;
    SmartPtr<Script> script;
};

void BM_RunQuickFunction(benchmark::State& state) {
    Machine m;
    ScriptCall call;
    call.SetScript(m.script);
    call.SetFunction(Symbol("Quick"));
    for (auto _ : state) {
        m.manager->Run(call);
        call.PushArg(1.0f);
        m.manager->Resume(call.GetThreadHandle());
        benchmark::DoNotOptimize(call.GetNumberResult());
    }
}
BENCHMARK(BM_RunQuickFunction);

void BM_UpdateSleepingThreads(benchmark::State& state) {
    Machine m;
    Array<ScriptCall> calls;
    calls.Resize(size_t(state.range(0)));
    for (ScriptCall& call : calls) {
        call.SetScript(m.script);
        call.SetFunction(Symbol("Nap"));
        m.manager->Run(call);
        m.manager->Resume(call.GetThreadHandle());
    }
    for (auto _ : state) m.manager->Update(0.25f, 0.25f);  // every fourth frame wakes them all
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_UpdateSleepingThreads)->Arg(100)->Arg(1000);

}  // namespace
