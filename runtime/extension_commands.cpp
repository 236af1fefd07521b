// The commands that an extension library runs by text besides the spot diagram and the
// preference switch: the reference ray of a field point written first, and a new block of
// the output-value ring.
#include <string>

#include "runtime/builtin_args.h"
#include "runtime/definitions.h"
#include "runtime/dispatch.h"
#include "runtime/running_command.h"
#include "runtime/extension_libraries.h"
#include "runtime/text_output.h"
#include "messages/shell.h"
#include "defs/analysis_windows.h"
#include "defs/raytrace.h"

namespace {

// The reference-ray listing of the ray trace: its handler slot and the command number of its
// plain listing, whose first argument (a ray-set field point) 0 means none.
constexpr int ref_ray_command = cmd::reference_ray;
constexpr int ref_ray_argument_count = 6;

// Rows of a new block that are cleared, so that a listing shorter than the last one never
// leaves an older number where a reader expects its own.
constexpr int new_block_cleared_rows = 16;

}  // namespace

int trace_ref_ray_cmd()
{
    const command_handler ref_ray = command_table_handler(slot::ref_ray_cmd);
    if (!ref_ray) return msg_command_not_available;
    value_record records[ref_ray_argument_count];
    value_record* frame[ref_ray_argument_count];
    records[0].kind = value_kind::integer;
    records[0].int_value = 0;
    records[0].given = 1;
    for (int k = 1; k < ref_ray_argument_count; ++k) {
        records[k].kind = value_kind::real;
        records[k].real_value = builtin_double(k - 1, 0.0);
        records[k].given = builtin_arg_given(k - 1) ? 1 : 0;
    }
    for (int k = 0; k < ref_ray_argument_count; ++k) frame[k] = &records[k];
    const running_command_kept kept;
    dispatcher.arg_list = frame;
    dispatcher.arg_count = ref_ray_argument_count;
    dispatcher.current_command = ref_ray_command;
    return ref_ray();
}

int ssbuf_reset_cmd()
{
    // The block moves on to the row that the next printed number fills.
    const outbuf_window_state s = outbuf_state(active_text_window == 2 ? 2 : 1);
    const int rows_on = (s.current_row - s.block_start + OUTBUF_ROWS) % OUTBUF_ROWS + 1;
    outbuf_append(rows_on, new_block_cleared_rows, 0.0);
    return 0;
}
