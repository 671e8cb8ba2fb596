#pragma once
// The system report written early in the frame's Init: facts about the machine
// and the process for the log (user and computer, local time, current folder,
// processor, memory, operating system, processes, free disk space) and the
// processor compatibility check (Processor.h), whose failure sets exit code 2.
#include "Base/Types.h"

// Writes the report to the log ("Sys" channel, level Info). Afterwards the
// caller checks the exit code.
void WriteSystemReport();
