// The engine's kernel registry and its small kernels.
#include "Base/JobKernel.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace {

// Stands in for a kernel whose layer has not installed its body yet.
NS_JOB_KERNEL(KernelNotInstalled) { return -1; }

JobType gKernelTypes[] = {
    {"AnimComputeFrame", &KernelAnimComputeFrame, 0, 1},
    {"ApplyColorCorrection", &KernelApplyColorCorrection, 0, 1},
    {"ByteCheckSum", &KernelByteCheckSum, 0, 1},
    {"Decompress", &KernelNotInstalled, 0, 1},
    {"Defragmentation", &KernelDefragmentation, 0, 1},
    {"FragProgPatch", &KernelFragProgPatch, 0, 1},
    {"LightPreVis", &KernelLightPreVis, 0, 1},
    {"MathTestJob0", &KernelMathTest, 0, 1},
    {"MathTestJob1", &KernelMathTest, 0, 1},
    {"MathTestJob2", &KernelMathTest, 0, 1},
    {"MemCpy", &KernelMemCpy, 0, 1},
    {"SimulateFreezeParticles", &KernelSimulateFreezeParticles, 0, 1},
    {"SimulateParticles", &KernelSimulateParticles, 0, 1},
    {"Skinning", &KernelSkinning, 0, 1},
};

// Writes a result word into the first word of output 0 when there is room.
void WriteResultWord(uint32 outCount, void* const* outPtrs, const uint32* outSizes, uint32 value) {
    if (outCount == 0 || !outPtrs || !outPtrs[0]) return;
    if (outSizes && outSizes[0] < 4) return;
    std::memcpy(outPtrs[0], &value, 4);
}

}  // namespace

void RegisterJobKernels() {
    static bool registered = false;
    if (registered) return;
    registered = true;
    for (JobType& type : gKernelTypes) {
        (void)FindJobType(type.mName);
        RegisterJobType(&type);
    }
}

bool InstallJobKernel(const char* name, JobKernelFn kernel) {
    for (JobType& type : gKernelTypes) {
        if (name && std::strcmp(type.mName, name) == 0) {
            type.mKernel = kernel;
            return true;
        }
    }
    return false;
}

// Copies front to back in pieces: above 15 bytes a piece is at most half the
// count (100 bytes go as 50 + 50, 101 as 50 + 50 + 1).
NS_JOB_KERNEL(KernelMemCpy) {
    if (paramCount < 3 || !params) return 0;
    uint8* destination = JobParamPointer<uint8>(params[0]);
    const uint8* source = JobParamPointer<const uint8>(params[1]);
    const uint32 count = JobParamU32(params[2]);
    if (count == 0 || !destination || !source) return 0;
    const uint32 piece = count > 15 ? count / 2 : count;
    for (uint32 done = 0; done < count;) {
        const uint32 n = std::min(piece, count - done);
        std::memmove(destination + done, source + done, n);
        done += n;
    }
    return 0;
}

// A test kernel. Parameter 0 is the starting sum. With one parameter, input 0
// holds {array address, element count}: every 32-bit element is doubled and
// the array sorted in descending order. With two, the sum is passed on. With
// more, bytes are added: [parameter 1, parameter 2) of input 0 when there is
// exactly one input, else parameter 2 bytes from address parameter 1.
NS_JOB_KERNEL(KernelByteCheckSum) {
    if (paramCount == 0 || !params) return 0;
    uint32 sum = JobParamU32(params[0]);
    if (paramCount == 1) {
        if (inCount >= 1 && inPtrs && inPtrs[0] && (!inSizes || inSizes[0] >= 16)) {
            uint64 slots[2];
            std::memcpy(slots, inPtrs[0], sizeof(slots));
            uint32* elements = JobParamPointer<uint32>(slots[0]);
            const uint32 count = JobParamU32(slots[1]);
            if (elements) {
                for (uint32 i = 0; i < count; ++i) elements[i] *= 2u;
                std::sort(elements, elements + count, std::greater<uint32>());
            }
        }
    } else if (paramCount > 2) {
        const uint8* first = nullptr;
        const uint8* last = nullptr;
        if (inCount == 1 && inPtrs && inPtrs[0]) {
            uint64 begin = params[1];
            uint64 end = params[2];
            if (inSizes) {  // stay inside the input
                begin = std::min<uint64>(begin, inSizes[0]);
                end = std::min<uint64>(end, inSizes[0]);
            }
            const uint8* base = static_cast<const uint8*>(inPtrs[0]);
            if (begin < end) {
                first = base + begin;
                last = base + end;
            }
        } else if (inCount != 1) {
            first = JobParamPointer<const uint8>(params[1]);
            last = first ? first + params[2] : nullptr;
        }
        for (const uint8* p = first; p && p < last; ++p) sum += *p;
    }
    WriteResultWord(outCount, outPtrs, outSizes, sum);
    return int32(sum);
}

NS_JOB_KERNEL(KernelFragProgPatch) {
    if (outSizes && outCount > 0) outSizes[0] = 0;
    return 0;
}

NS_JOB_KERNEL(KernelMathTest) {
    WriteResultWord(outCount, outPtrs, outSizes, 0x80088008u);
    return 0;
}
