// Reads arbitrary bytes as a change mask, then checks that an accepted mask
// is well formed and survives writing and reading back unchanged, and that
// combining it with itself and a fixed mask stays inside the limits.
#include <cstddef>
#include <cstdint>

#include "net/BitStream.h"
#include "net/ChangeMask.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    BitReader reader;
    reader.SetSource(data, uint32(size));
    ChangeMask mask;
    const bool accepted = mask.Serialize(reader);
    if (accepted == reader.HasFailed()) __builtin_trap();
    if (!accepted) {
        if (mask.GetBitCount() != 0 || mask.GetScopeCount() != 0) __builtin_trap();
        return 0;
    }
    for (uint32 i = 0; i < mask.GetScopeCount(); ++i)
        if (mask.GetScopeStart(i) > mask.GetScopeEnd(i) || mask.GetScopeEnd(i) > mask.GetBitCount()) __builtin_trap();

    BitWriter writer;
    mask.Serialize(writer);
    const auto& bytes = writer.GetBuffer();
    BitReader again;
    again.SetSource(bytes.Data(), uint32(bytes.Size()));
    ChangeMask back;
    if (!back.Serialize(again)) __builtin_trap();
    if (back.GetBitCount() != mask.GetBitCount() || back.GetScopeCount() != mask.GetScopeCount()) __builtin_trap();
    for (uint32 i = 0; i < mask.GetBitCount(); ++i)
        if (back.TestBit(i) != mask.TestBit(i)) __builtin_trap();

    ChangeMask other;
    for (uint32 i = 0; i < 40; i += 3) other.SetBit(i, true);
    other.AddScope(2, 9);
    back.Merge(other);
    back.Merge(mask);
    back.Subtract(mask);
    if (back.GetBitCount() > ChangeMask::kMaxBits) __builtin_trap();
    mask.Reset();
    mask.EnterScope();
    for (int i = 0; i < 300; ++i) mask.ReadNextBit();
    mask.LeaveScope();
    return 0;
}
