// Placeholder bodies of the larger kernels until their subsystems provide
// them: each does nothing and returns 0. Remove a kernel's placeholder here
// when its real body is written.
#include "Base/JobKernel.h"

NS_JOB_KERNEL(KernelAnimComputeFrame) { return 0; }
NS_JOB_KERNEL(KernelApplyColorCorrection) { return 0; }
NS_JOB_KERNEL(KernelDecompress) { return 0; }
NS_JOB_KERNEL(KernelDefragmentation) { return 0; }
NS_JOB_KERNEL(KernelLightPreVis) { return 0; }
NS_JOB_KERNEL(KernelSimulateFreezeParticles) { return 0; }
NS_JOB_KERNEL(KernelSimulateParticles) { return 0; }
NS_JOB_KERNEL(KernelSkinning) { return 0; }
