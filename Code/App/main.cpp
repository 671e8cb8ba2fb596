// Process entry. Until the application frame exists the program starts,
// prints its build description and the heap report, and exits.
#include <cstdio>

#include "App/System/CmdLine.h"
#include "Base/Format.h"
#include "Base/String.h"

int main(int argc, char** argv) {
    StringStream report;
    report << "Novaspire Engine " << GetBuildDescription() << "\n";
    AppendHeapReport(report);
    report << "\n";
    std::fputs(report.CStr(), stdout);
    std::fflush(stdout);
    return 0;
}
