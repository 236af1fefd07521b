// The program's run time as the benchmarks that type commands need it: the tables read, the
// messages and the text output going nowhere, one lens allocated, and the commands of the ray
// trace, the paraxial listings and lens entry installed. Each benchmark adds what it measures.
#pragma once

#include "editing/lens_entry.h"
#include "lens/lens_data.h"
#include "paraxial/first_order.h"
#include "raytrace/evaluation/ray_commands.h"
#include "raytrace/update_trace_bridge.h"
#include "runtime/text_output.h"
#include "tests/support/headless_start.h"

// False when the lens cannot be allocated. The data folder is TMPDIR (or /tmp), so a run
// writes nothing into the source tree.
inline bool bench_runtime_start()
{
    static output_sink sink{};
    sink.add_line = [](int, int, const char*, const unsigned char*) {};
    sink.line_width = [](int) { return 250; };
    headless_start({.data = headless_temp_folder(),
                    .report = headless_quiet,
                    .message = headless_quiet,
                    .output = &sink});
    if (lens_alloc() != 0) return false;
    lens_update_use_ray_trace();
    raytrace_commands_install();
    paraxial_commands_install();
    lens_entry_install();
    return true;
}
