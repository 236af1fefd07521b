// The statuses of the numeric and geometry routines below the commands, written once: 0, or
// a negative number that is also the message the command above shows (-1, no message, only
// from the routines whose callers test for a result and fall back).
#pragma once

#include "numeric/memory.h"
#include "message_names.h"

namespace numeric_status {
enum : int {
    ok = 0,
    failed = -1,                  // no result (too few points, coinciding abscissae)
    no_memory = msg_no_memory,    // work arrays could not be allocated
    abscissae_not_rising = -193,  // a spline through fewer than 2 points or unsorted x
    no_spline = -194,             // a spline value asked for with no spline fitted
};
}  // namespace numeric_status
