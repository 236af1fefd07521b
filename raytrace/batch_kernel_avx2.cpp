// The plain-surface kernel for processors with 256-bit vectors (the build gives this file its
// instruction-set flags).
#define VK_KERNEL_NAMESPACE avx2
#define VK_KERNEL_WIDTH 4
#include "raytrace/batch_kernel_body.h"
