// Placeholder bodies of the larger kernels until their subsystems provide
// them: each does nothing and returns 0. Remove a kernel's placeholder here
// when its real body is written.
#include "Base/JobKernel.h"

NS_JOB_KERNEL(KernelDecompress) { return 0; }
