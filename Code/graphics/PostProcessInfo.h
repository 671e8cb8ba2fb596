#pragma once
// PostProcessInfo: the block of post-processing parameters a view renders
// with (levels carry one, an avatar's view holds the current one). The
// render system gives the values their meaning; everyone else copies the
// block whole.
#include "Base/Types.h"

struct PostProcessInfo {
    static constexpr uint32 kParameterCount = 32;
    float mParameters[kParameterCount] = {};

    bool operator==(const PostProcessInfo& other) const {
        for (uint32 i = 0; i < kParameterCount; ++i)
            if (mParameters[i] != other.mParameters[i]) return false;
        return true;
    }
};
