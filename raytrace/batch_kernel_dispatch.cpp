// Run-time choice of the plain-surface kernel by the instruction sets of the running processor.
#include "raytrace/batch_kernel.h"

namespace batch {

namespace generic {
void run_plain_steps(ray_columns& b, const plain_step_constants* steps, int count);
}
#if defined(VK_KERNEL_X86_VARIANTS)
namespace avx2 {
void run_plain_steps(ray_columns& b, const plain_step_constants* steps, int count);
}
namespace avx512 {
void run_plain_steps(ray_columns& b, const plain_step_constants* steps, int count);
}
#endif

namespace {

using kernel_fn = void (*)(ray_columns&, const plain_step_constants*, int);

struct kernel_choice {
    kernel_fn run;
    const char* isa;
};

kernel_choice choose_kernel()
{
#if defined(VK_KERNEL_X86_VARIANTS)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
        __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512bw"))
        return {avx512::run_plain_steps, "avx512"};
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"))
        return {avx2::run_plain_steps, "avx2"};
#endif
    return {generic::run_plain_steps, "generic"};
}

const kernel_choice& kernel()
{
    static const kernel_choice chosen = choose_kernel();
    return chosen;
}

}  // namespace

void run_plain_steps(ray_columns& b, const plain_step_constants* steps, int count)
{
    kernel().run(b, steps, count);
}

const char* plain_kernel_isa() { return kernel().isa; }

}  // namespace batch
