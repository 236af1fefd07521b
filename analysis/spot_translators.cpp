/*
 * Turns two argument layouts into those of the spot-size, wavefront and Zernike handlers. Both
 * commands first make sure a spot diagram exists, then read their arguments into locals, build a
 * new value list and pass it with a command number to run_rewritten, whose result they return. The
 * position of each value in that list is its argument index in the target command, so order
 * matters.
 */
#include "analysis/spot_translators.h"

#include "analysis/spot_compute.h"
#include "analysis/spot_points.h"
#include "analysis/spot_reports.h"
#include "analysis/zernike_fit.h"
#include "lens/command_echo.h"
#include "runtime/command_args.h"
#include "runtime/command_record.h"
#include "runtime/definitions.h"
#include "runtime/dispatch.h"
#include "runtime/flags.h"
#include "defs/spot_reports.h"
#include "defs/zernike.h"

#include <array>
#include <vector>

namespace {

constexpr int cmd_spot_size = cmd::spot_size;
constexpr int cmd_wavefront = cmd::wavefront;
constexpr int cmd_poly_wavefront = cmd::wavefront_polychromatic;
constexpr int cmd_zernike = cmd::zernike_fit;
constexpr int cmd_zernike_poly = cmd::zernike_fit_polychromatic;

// Runs handler as `command` on the rewritten arguments.
int run_rewritten(int command, std::vector<value_record> values, int (*handler)())
{
    // The pointers refer to elements of the by-value parameter, which lives until the handler
    // returns; growing values after this loop would leave them dangling.
    std::vector<value_record*> pointers;
    for (value_record& v : values) pointers.push_back(&v);
    return run_as_command(command, pointers.data(), int(pointers.size()), handler);
}

// Zero means a valid diagram is at hand; a nonzero result from computing one ends the calling
// command before it reads its arguments.
int obtain_spot() { return flag_test(flag::spot_diagram_valid) ? 0 : ensure_spot_diagram(); }

}  // namespace

int spot_size_focus_cmd()
{
    if (const int r = obtain_spot(); r != 0) return r;
    const int focus_kind = int_argument(0, 0), best = int_argument(1, 0);
    const double shift = spot_real_argument(2, 0.0);
    // Mode 0 is the one mode sent with a shift; for a best focus the shift read above is dropped.
    if (focus_kind == 0)
        return run_rewritten(cmd_spot_size, {given_int_value(0), given_real_value(shift)},
                             spot_size_cmd);
    // Best-focus kinds 0, 1, 2 are the least y, x and radius modes 3, 2, 1; others the radius.
    const int mode = best == 0 ? 3 : (best == 1 ? 2 : 1);
    return run_rewritten(cmd_spot_size, {given_int_value(mode)}, spot_size_cmd);
}

int wavefront_analysis_cmd()
{
    if (const int r = obtain_spot(); r != 0) return r;
    const int analysis = int_argument(0, 0), mode = int_argument(1, 0);
    const double dy = spot_real_argument(2, 0.0), dx = spot_real_argument(3, 0.0),
                 dz = spot_real_argument(4, 0.0);
    const bool poly = int_argument(5, 0) != 0;
    const int wavelength = int_argument(6, 0), order = int_argument(7, 0);
    // The reference mode passes through unchanged here, and order is not used.
    if (analysis == 1) {
        if (poly)
            return run_rewritten(cmd_poly_wavefront,
                                 {given_int_value(mode), given_real_value(dy), given_real_value(dx),
                                  given_real_value(dz)},
                                 poly_wavefront_cmd);
        // The wavelength number takes index 1, so the shifts sit one place later than in the
        // polychromatic list.
        return run_rewritten(cmd_wavefront,
                             {given_int_value(mode), given_int_value(wavelength),
                              given_real_value(dy), given_real_value(dx), given_real_value(dz)},
                             wavefront_cmd);
    }
    if (analysis == 2) {
        // Reference modes 0 .. 3 are the kinds 10, 13, 11, 12; others the best lateral point.
        static constexpr std::array<int, 4> kinds = {
            zernike_ref_lateral_offsets, zernike_ref_lateral, zernike_ref_best, zernike_ref_given};
        // The range test must come before the indexing, since mode is a raw argument: 2 gives
        // kinds[2], the best reference, while -1 or 4 gives the lateral one.
        const int kind = mode >= 0 && mode < 4 ? kinds[mode] : zernike_ref_lateral;
        if (poly)
            return run_rewritten(cmd_zernike_poly,
                                 {given_int_value(kind), given_real_value(dy), given_real_value(dx),
                                  given_real_value(dz), given_int_value(order)},
                                 zernike_fit_poly_cmd);
        return run_rewritten(
            cmd_zernike,
            {given_int_value(kind), given_int_value(wavelength), given_real_value(dy),
             given_real_value(dx), given_real_value(dz), given_int_value(order)},
            zernike_fit_cmd);
    }
    // An analysis other than 1 or 2 runs no handler and still returns success, though the spot
    // diagram may have been computed.
    return 0;
}
