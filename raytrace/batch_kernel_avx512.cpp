// The plain-surface kernel for processors with 512-bit vectors (the build gives this file its
// instruction-set flags). Lane masks live in the mask registers.
#include <immintrin.h>

#define VK_KERNEL_NAMESPACE avx512
#define VK_KERNEL_WIDTH 8
#define VK_KERNEL_MASK_REGISTERS 1
#include "raytrace/batch_kernel_body.h"
