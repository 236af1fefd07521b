// The plain-surface kernel for the baseline instruction set.
#define VK_KERNEL_NAMESPACE generic
#include "raytrace/batch_kernel_body.h"
