// Process entry: prints the build description, runs the application frame
// (ProcessEntry.h) and prints the heap report when the run is over.
#include <cstdio>

#include "App/Entry/ProcessEntry.h"
#include "App/System/CmdLine.h"
#include "Base/Format.h"
#include "Base/Memory.h"
#include "Base/String.h"

namespace {

// The heap summary "[Heap: <bytes in use>/<footprint>]" of the finished
// run. The run is over only once the program's static objects (settings,
// statistics, cached paths...) are gone too, so the line is written by this
// object, which is constructed before every other static object of the
// program and therefore destroyed after all of them. Stack buffers only: the
// heap-emptied reports are on by then and an allocation would be reported.
struct FinalHeapReport {
    ~FinalHeapReport() {
        MemStats stats{};
        MemGetStats(nullptr, &stats);
        char used[32];
        char footprint[32];
        FormatThousands(used, sizeof(used), stats.bytesInUse);
        FormatThousands(footprint, sizeof(footprint), stats.footprint);
        std::fprintf(stdout, "[Heap: %s/%s]\n", used, footprint);
        std::fflush(stdout);
    }
};

__attribute__((init_priority(101))) FinalHeapReport gFinalHeapReport;

}  // namespace

int main(int argc, char** argv) {
    {
        StringStream banner;
        banner << "Novaspire Engine " << GetBuildDescription() << "\n";
        std::fputs(banner.CStr(), stdout);
        std::fflush(stdout);
    }
    return RunProcess(argc, argv);
}
