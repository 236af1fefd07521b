// The yardstick loop without contraction into fused multiply-adds (see CMakeLists.txt), as the
// batched kernel is compiled.
#define VK_REFERENCE_LOOP_NAME reference_loop_trace_uncontracted
#include "bench/raytrace/reference_loop_body.h"
