// Run-time choice of the plain-surface kernel by the instruction sets of the running processor.
#include "raytrace/batch_kernel.h"

#include <cstring>

namespace batch {

namespace generic {
void run_plain_steps(ray_columns& b, const plain_step_constants* steps, int count, int used);
}
#if defined(VK_KERNEL_X86_VARIANTS)
namespace avx2 {
// Compiled only with VK_KERNEL_X86_VARIANTS; the signature must stay that of kernel_fn, since the
// table below stores its address.
void run_plain_steps(ray_columns& b, const plain_step_constants* steps, int count, int used);
}
namespace avx512 {
void run_plain_steps(ray_columns& b, const plain_step_constants* steps, int count, int used);
}
#endif

namespace {

using kernel_fn = void (*)(ray_columns&, const plain_step_constants*, int, int);

struct kernel_choice {
    kernel_fn run;
    const char* isa;
};

bool avx512_supported()
{
#if defined(VK_KERNEL_X86_VARIANTS)
    // Fills the processor data that the checks read, in case a static initializer gets here before
    // the runtime has done so.
    __builtin_cpu_init();
    // All four sets are required: with avx512f but no avx512vl, the choice falls through to the
    // avx2 entry.
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
           __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512bw");
#else
    return false;
#endif
}

bool avx2_supported()
{
#if defined(VK_KERNEL_X86_VARIANTS)
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
#else
    return false;
#endif
}

// The kernels this build holds, widest first, with whether the processor runs them.
struct kernel_entry {
    kernel_choice choice;
    bool (*supported)();
};

bool always() { return true; }

// Order is preference: choose_kernel takes the first supported entry, so generic, which is always
// supported, must stay last.
const kernel_entry kernels[] = {
#if defined(VK_KERNEL_X86_VARIANTS)
    {{avx512::run_plain_steps, "avx512"}, avx512_supported},
    {{avx2::run_plain_steps, "avx2"}, avx2_supported},
#endif
    {{generic::run_plain_steps, "generic"}, always},
};

kernel_choice choose_kernel()
{
    for (const kernel_entry& k : kernels)
        if (k.supported()) return k.choice;
    return kernels[0].choice;
}

kernel_choice& kernel()
{
    // Chosen once, on first use; later calls return the same object, which use_plain_kernel
    // overwrites.
    static kernel_choice chosen = choose_kernel();
    return chosen;
}

}  // namespace

// For a run from surface 2 to 7, the caller passes steps starting at surface 3, count 5 and used
// as the number of lanes filled.
void run_plain_steps(ray_columns& b, const plain_step_constants* steps, int count, int used)
{
    kernel().run(b, steps, count, used);
}

const char* plain_kernel_isa() { return kernel().isa; }

// An unknown or unsupported name returns false and keeps the current kernel; isa must not be null.
bool use_plain_kernel(const char* isa)
{
    for (const kernel_entry& k : kernels)
        if (std::strcmp(k.choice.isa, isa) == 0 && k.supported()) {
            // Takes no lock, so no other thread may be tracing meanwhile.
            kernel() = k.choice;
            return true;
        }
    return false;
}

}  // namespace batch
