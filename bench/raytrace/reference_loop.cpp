// Built with the flags of the 512-bit kernel (see CMakeLists.txt): the compiler vectorises the
// inner loop over the lanes, contracting multiplies and adds where it can.
#define VK_REFERENCE_LOOP_NAME reference_loop_trace
#include "bench/raytrace/reference_loop_body.h"

bool reference_loop_supported()
{
#if defined(VK_REFERENCE_AVX512)
    return __builtin_cpu_supports("avx512f");
#else
    return false;
#endif
}
