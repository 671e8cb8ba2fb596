#pragma once
// The last binding a graphics driver handed the device for one slot, as
// three 32-bit words: for a vertex stream {vertex buffer, byte offset,
// stride}. A driver builds the wanted binding, compares it with the one it
// keeps and only calls the device (and stores the new record) when they
// differ, so unchanged bindings cost no device call.
#include "Base/Types.h"

struct StreamBinding {
    uint32 mWords[3] = {0, 0, 0};

    StreamBinding() = default;
    StreamBinding(uint32 first, uint32 second, uint32 third) : mWords{first, second, third} {}

    // True when any of the three words differs.
    bool operator!=(const StreamBinding& other) const {
        return mWords[0] != other.mWords[0] || mWords[1] != other.mWords[1] || mWords[2] != other.mWords[2];
    }
    bool operator==(const StreamBinding& other) const { return !(*this != other); }
};
