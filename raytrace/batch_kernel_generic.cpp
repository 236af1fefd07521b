// The plain-surface kernel for the baseline instruction set.
#define VK_KERNEL_NAMESPACE generic
#define VK_KERNEL_WIDTH 2
#include "raytrace/batch_kernel_body.h"
