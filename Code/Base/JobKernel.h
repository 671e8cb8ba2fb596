#pragma once
// Job kernels: plain functions that jobs call (calling convention in
// Base/Job.h). A kernel never allocates, locks or calls back into its
// submitter, so it may run on a worker, on the waiting thread or at once.
//
// Parameter slots are 8 bytes: counts and flags are read from the low 32
// bits, addresses as the full 64-bit pointer value, floats as the bits of the
// low word.
#include <cstring>

#include "Base/Job.h"
#include "Base/Types.h"

inline uint64 JobParamFromPointer(const void* pointer) { return static_cast<uint64>(reinterpret_cast<uintptr>(pointer)); }
inline uint64 JobParamFromU32(uint32 value) { return value; }
inline uint64 JobParamFromI32(int32 value) { return static_cast<uint64>(static_cast<int64>(value)); }
inline uint64 JobParamFromFloat(float value) {
    uint32 bits;
    std::memcpy(&bits, &value, 4);
    return bits;
}
template <typename T = void>
inline T* JobParamPointer(uint64 slot) { return reinterpret_cast<T*>(static_cast<uintptr>(slot)); }
inline uint32 JobParamU32(uint64 slot) { return static_cast<uint32>(slot); }
inline int32 JobParamI32(uint64 slot) { return static_cast<int32>(static_cast<uint32>(slot)); }
inline float JobParamFloat(uint64 slot) {
    const uint32 bits = static_cast<uint32>(slot);
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
}

// Registers the engine's kernels as job kinds, in this order: "AnimComputeFrame",
// "ApplyColorCorrection", "ByteCheckSum", "Decompress", "Defragmentation",
// "FragProgPatch", "LightPreVis", "MathTestJob0", "MathTestJob1",
// "MathTestJob2", "MemCpy", "SimulateFreezeParticles", "SimulateParticles",
// "Skinning". Runs once; later calls do nothing.
void RegisterJobKernels();

#define NS_JOB_KERNEL(name)                                                                              \
    int32 name(uint32 outCount, void* const* outPtrs, uint32* outSizes, uint32 inCount,                  \
               const void* const* inPtrs, const uint32* inSizes, uint32 paramCount, const uint64* params)

// Kernels whose body lives in a higher layer ("Decompress", in the content
// cache) start with a body that fails (returns -1); that layer installs the
// real body here. Returns false for a name not in the table.
bool InstallJobKernel(const char* name, JobKernelFn kernel);

// Small kernels (Base/JobKernel.cpp).
NS_JOB_KERNEL(KernelMemCpy);        // params: destination, source, byte count
NS_JOB_KERNEL(KernelByteCheckSum);  // test kernel: sums bytes / doubles and sorts words
NS_JOB_KERNEL(KernelFragProgPatch); // sets output 0's size to 0
NS_JOB_KERNEL(KernelMathTest);      // writes 0x80088008 into output 0

// Larger kernels, each defined by its own subsystem's file. Until one is
// written, Base/JobKernelPending.cpp holds a body that does nothing and
// returns 0; whoever writes a kernel removes its placeholder there.
NS_JOB_KERNEL(KernelAnimComputeFrame);
NS_JOB_KERNEL(KernelApplyColorCorrection);
NS_JOB_KERNEL(KernelDefragmentation);
NS_JOB_KERNEL(KernelLightPreVis);
NS_JOB_KERNEL(KernelSimulateFreezeParticles);
NS_JOB_KERNEL(KernelSimulateParticles);
NS_JOB_KERNEL(KernelSkinning);
