// Process entry: prints the build description, runs the application frame
// (ProcessEntry.h) and prints the heap report when the run is over.
#include <cstdio>

#include "App/Frame/ProcessEntry.h"
#include "App/System/CmdLine.h"
#include "Base/Format.h"
#include "Base/String.h"

int main(int argc, char** argv) {
    {
        StringStream banner;
        banner << "Novaspire Engine " << GetBuildDescription() << "\n";
        std::fputs(banner.CStr(), stdout);
        std::fflush(stdout);
    }
    const int result = RunProcess(argc, argv);
    {
        StringStream report;
        AppendHeapReport(report);
        report << "\n";
        std::fputs(report.CStr(), stdout);
        std::fflush(stdout);
    }
    return result;
}
