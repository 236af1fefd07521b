// The statuses of the numeric and geometry routines below the commands, written once: 0, or
// a negative number that is also the message the command above shows (-1, no message, only
// from the routines whose callers test for a result and fall back). The spline's own
// failures are its messages: msg_spline_needs_least_two_points and msg_no_kept_spline.
#pragma once

#include "numeric/memory.h"
#include "messages/runtime_tables.h"

namespace numeric_status {
enum : int {
    ok = 0,
    failed = -1,                // no result (too few points, coinciding abscissae)
    no_memory = msg_no_memory,  // work arrays could not be allocated
};
}  // namespace numeric_status
