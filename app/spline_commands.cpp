/*
 * Serves three commands that share one handler, which picks the work from
 * dispatcher.current_command. Drawing and fitting both copy the leading points out of the global
 * arrays and compute second derivatives with spline_setup. Drawing uses them at once, while
 * fitting stores them in kept, where the evaluating command finds them later.
 */
#include "app/spline_commands.h"

#include <algorithm>
#include <vector>

#include "app/graphic_output_windows.h"
#include "output/spline_curve.h"
#include "runtime/command_args.h"
#include "runtime/dispatch.h"
#include "runtime/value_integer.h"
#include "runtime/service_tables.h"
#include "messages/math.h"
#include "messages/shell.h"
#include "defs/point_splines.h"

namespace {

// End slopes above SPLINE_NO_SLOPE are estimated from the end points.
constexpr double slope_not_given = 1e30;
// What is missing when the global point arrays cannot be reached.
constexpr const char* point_arrays_name = "The point array xa or ya";

// The three vectors have equal length. As copies they stay as fitted when xa and ya change
// afterwards.
struct kept_spline {
    std::vector<double> x, y, y2;
} kept;

// The first n points of xa and ya (n clamped to 0 .. 2000), or false without the arrays.
bool point_arrays(int n, std::vector<double>& x, std::vector<double>& y)
{
    const double* xa = static_cast<const double*>(
        call_or(dispatch_service.global_address, nullptr, XA_VARIABLE, 0, 0));
    const double* ya = static_cast<const double*>(
        call_or(dispatch_service.global_address, nullptr, YA_VARIABLE, 0, 0));
    if (!xa || !ya) return false;
    // The clamp comes before the pointer arithmetic, so n = 5000 copies 2000 points and a negative
    // n copies none.
    n = std::clamp(n, 0, POINT_ARRAY_LENGTH);
    x.assign(xa, xa + n);
    y.assign(ya, ya + n);
    return true;
}

}  // namespace

int point_spline_command()
{
    switch (dispatcher.current_command) {
    case cmd::point_spline_draw: {
        if (gr_window_locked()) return msg_window_locked;
        std::vector<double> x, y;
        if (!point_arrays(arg_int(0), x, y)) return not_available(point_arrays_name);
        std::vector<double> y2(x.size());
        // Fewer than two points make no curve; the command then succeeds without drawing.
        if (x.size() < 2) return 0;
        if (const int rc = spline_setup(x.data(), y.data(), int(x.size()), slope_not_given,
                                        slope_not_given, y2.data());
            rc != 0)
            return rc;
        return gr_spline_curve(x.data(), y.data(), y2.data(), int(x.size()), arg_int(1),
                               arg_int(2) ? 1 : 0);
    }
    case cmd::point_spline_fit: {
        // The fit is built in a local and moved into kept at the end, so a failing setup leaves
        // the earlier spline usable.
        kept_spline s;
        if (!point_arrays(arg_int(0), s.x, s.y)) return not_available(point_arrays_name);
        s.y2.assign(s.x.size(), 0.0);
        // A fit with n = 0 skips the setup and empties kept, after which evaluation answers
        // msg_no_kept_spline.
        if (s.x.size() >= 2) {
            if (const int rc = spline_setup(s.x.data(), s.y.data(), int(s.x.size()),
                                            slope_not_given, slope_not_given, s.y2.data());
                rc != 0)
                return rc;
        }
        kept = std::move(s);
        return 0;
    }
    case cmd::point_spline_at: {
        if (kept.x.empty()) return msg_no_kept_spline;
        double v = 0.0;
        if (const int rc = spline_eval(kept.x.data(), kept.y.data(), kept.y2.data(),
                                       int(kept.x.size()), arg_real(0), &v);
            rc != 0)
            return rc;
        set_result_double(v);
        return 0;
    }
    default: return 0;
    }
}

void spline_commands_install()
{
    command_table_install(slot::point_spline_command, point_spline_command);
}
