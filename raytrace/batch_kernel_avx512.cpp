// The plain-surface kernel for processors with 512-bit vectors (the build gives this file its
// instruction-set flags).
#define VK_KERNEL_NAMESPACE avx512
#define VK_KERNEL_WIDTH 8
#include "raytrace/batch_kernel_body.h"
