#pragma once
// Input recording and play-back: the modes an InputRecorder is created with.
// The command line's "-inputrec:<file>" names the recording the client plays
// back or records (CmdLine::InputRec, CmdLine::InputRecFile).
#include "Base/Types.h"

enum class InputRecorderMode : int32 {
    RECORD = 1,  // record the devices into the named file
    PLAY = 2,    // play a recording back once
    LOOP = 3,    // play a recording back again and again
    STOP = 4,    // stopped; a recorded run ends when its recorder reaches this
};
