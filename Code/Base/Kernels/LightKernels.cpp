// The light pre-visibility kernel.
#include "Base/Kernels/LightKernels.h"

#include <atomic>
#include <cstring>

#include "Base/Kernels/KernelSupport.h"
#include "Base/Math/ConvexVolume.h"

namespace {

std::atomic<LightVisibilityFn> gVisibility{nullptr};

// Planes copied out of a stream that does not keep them 16-byte aligned.
constexpr uint32 kMaxCopiedPlanes = 256;

void WriteRecord(uint8* out, uint32 word) {
    std::memset(out, 0, kLightPreVisRecordBytes);
    StoreLE32(out, word);
}

}  // namespace

void SetLightVisibilityFunction(LightVisibilityFn fn) { gVisibility.store(fn, std::memory_order_release); }
LightVisibilityFn GetLightVisibilityFunction() { return gVisibility.load(std::memory_order_acquire); }

NS_JOB_KERNEL(KernelLightPreVis) {
    const uint8* in = inCount > 0 && inPtrs ? static_cast<const uint8*>(inPtrs[0]) : nullptr;
    uint8* out = outCount > 0 && outPtrs ? static_cast<uint8*>(outPtrs[0]) : nullptr;
    if (!in || !inSizes || inSizes[0] < kLightPreVisHeaderBytes) return 0;
    const uint64 inSize = inSizes[0];
    const uint64 outSize = out ? (outSizes ? outSizes[0] : 0) : 0;

    const uint32 commandCount = LoadLE32(in);
    const uint32 entryCount = LoadLE32(in + 4);
    const uint8* entries = in + kLightPreVisHeaderBytes;
    uint64 pos = kLightPreVisHeaderBytes + uint64(entryCount) * kLightPreVisEntryBytes;
    uint64 outPos = 0;
    const LightVisibilityFn visibility = GetLightVisibilityFunction();

    alignas(16) Plane copied[kMaxCopiedPlanes];
    for (uint32 c = 0; c < commandCount; ++c) {
        if (pos + kLightPreVisCommandBytes + kLightPreVisBoxBytes > inSize) break;
        const uint8* cmd = in + pos;
        const uint32 type = LoadLE32(cmd);
        // Another type has no known length: nothing after it can be read.
        if (type != kLightCommandVolume && type != kLightCommandResults) break;
        const uint64 planeCount = uint64(LoadLE32(cmd + 4)) + LoadLE32(cmd + 8);
        const uint64 bytes = LightPreVisCommandSize(0) + planeCount * kLightPreVisPlaneBytes;
        if (pos + bytes > inSize) break;
        if (outPos + kLightPreVisRecordBytes > outSize) break;

        const uint8* boxBytes = cmd + kLightPreVisCommandBytes;
        const Box bounds(Vector(LoadLEFloat(boxBytes), LoadLEFloat(boxBytes + 4), LoadLEFloat(boxBytes + 8),
                                LoadLEFloat(boxBytes + 12)),
                         Vector(LoadLEFloat(boxBytes + 16), LoadLEFloat(boxBytes + 20), LoadLEFloat(boxBytes + 24),
                                LoadLEFloat(boxBytes + 28)));
        const uint8* planeBytes = boxBytes + kLightPreVisBoxBytes;
        const Plane* planes = nullptr;
        if ((reinterpret_cast<uintptr>(planeBytes) & 15) == 0) {
            planes = reinterpret_cast<const Plane*>(planeBytes);
        } else if (planeCount <= kMaxCopiedPlanes) {
            for (uint32 i = 0; i < planeCount; ++i) {
                const uint8* p = planeBytes + i * kLightPreVisPlaneBytes;
                copied[i] = Plane(LoadLEFloat(p), LoadLEFloat(p + 4), LoadLEFloat(p + 8), LoadLEFloat(p + 12));
            }
            planes = copied;
        }
        uint8* record = out + outPos;

        if (type == kLightCommandVolume) {
            // Too many unaligned planes to copy: call the light visible.
            const bool visible = !planes || ConvexVolume::IsFeasible(bounds, planes, int32(planeCount));
            WriteRecord(record, visible ? kLightRecordVisible : kLightRecordHidden);
            outPos += kLightPreVisRecordBytes;
        } else {
            uint32 results = 0;
            const uint64 room = outSize - outPos;
            if (visibility && planes && room >= kLightPreVisResultHeadBytes + kLightPreVisRecordBytes) {
                uint64 most = (room - kLightPreVisResultHeadBytes) / kLightPreVisRecordBytes;
                if (most > kLightPreVisMaxResults) most = kLightPreVisMaxResults;
                std::memset(record, 0, kLightPreVisResultHeadBytes);
                results = visibility(record + kLightPreVisResultHeadBytes, uint32(most), record + 16, planes,
                                     uint32(planeCount), bounds, in + 16, entries, entryCount,
                                     entryCount > 1 ? in + 32 : nullptr);
                if (results > most) results = uint32(most);
            }
            if (results > 0) {
                StoreLE32(record, kLightRecordResults);
                StoreLE32(record + 4, results);
                outPos += kLightPreVisResultHeadBytes + uint64(results) * kLightPreVisRecordBytes;
            } else {
                WriteRecord(record, kLightRecordHidden);
                outPos += kLightPreVisRecordBytes;
            }
        }
        pos += bytes;
    }
    return int32(outPos);
}
