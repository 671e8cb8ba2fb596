#pragma once
// How a script call plays a sound at an entity: whether the calling script
// waits for the end (only with a sound device), whether every player hears
// it (play mode 0) or only this machine (mode 1), and the priority of its
// subtitle.
#include "Base/Types.h"

struct SoundPlayOptions {
    bool mWait = false;
    bool mEveryone = false;
    int32 mSubtitlePriority = 0;
};
