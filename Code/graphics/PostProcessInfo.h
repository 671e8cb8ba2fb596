#pragma once
// PostProcessInfo: the block of post-processing parameters a view renders
// with (levels carry one, an avatar's view holds the current one). The
// render system gives the values their meaning; everyone else copies the
// block whole.
#include "Base/Types.h"

class Archive;

struct PostProcessInfo {
    static constexpr uint32 kParameterCount = 32;
    float mParameters[kParameterCount] = {};

    // The block as one property: "Parameters", a list of numbers (a shorter
    // list leaves the rest at 0, a longer one is cut).
    void Serialize(Archive& archive);

    bool operator==(const PostProcessInfo& other) const {
        for (uint32 i = 0; i < kParameterCount; ++i)
            if (mParameters[i] != other.mParameters[i]) return false;
        return true;
    }
};
