// Sample library of external operands. The optimiser calls a bound procedure once per
// configuration with the array of external results; each procedure writes the slots of the
// current configuration and leaves the others alone.
//   volume   - the cube root of the volume of the cylinder that encloses the lens (slot c - 1)
//   spotsize - the RMS spot radius at the field fractions 0, 0.7 and 1 (slots 3(c - 1) ..)
#include <cmath>

#include "extlib/extlib.h"

namespace {

constexpr double pi = 3.141592653589793;

// What a field gets when one of its commands fails: a value no design would reach, so that
// a failure shows in the error function instead of an old number from the output ring.
constexpr double failed_value = 1e20;

// The spot listing: monochromatic, uniform pupil, ten aperture divisions. Its summary lands in
// the output-value ring, the RMS radius in this row and column.
constexpr const char* spot_listing = "spot_diagram(mon, 0, 10.0)";
constexpr int rms_row = 4, rms_column = 3;

// Runs every text in order and stops at the first that fails; 0, or that failure.
template <int N>
int run_all(const char* const (&texts)[N])
{
    for (const char* text : texts)
        if (const int r = ext_run_command(text); r != 0) return r;
    return 0;
}

// Whether the text output is switched off. A new block of the ring is started and cleared;
// a number printed quietly reaches the ring without being shown, and only while the output
// is off is one printed.
bool output_text_off()
{
    static const char* const probe[] = {
        "ssbuf_reset()",
        "if (!preference_flag(output_text)) print_quiet(1.0)",
    };
    return run_all(probe) == 0 && ext_outbuf_value(1, 1) == 1.0;
}

}  // namespace

EXT_EXPORT void volume(int n, double* values)
{
    const int c = ext_get_int(ext_item::cfg, 0, 0);
    if (c < 1 || n < c || !values) return;
    const int m = ext_get_int(ext_item::imsnbr, 0, 0);
    double z = 0, zmax = 0, zmin = 0, rmax = 0;
    for (int i = 1; i <= m; ++i) {
        z += ext_get_double(ext_item::th, i, 0);
        if (z > zmax) zmax = z;
        if (z < zmin) zmin = z;
        const double r = ext_get_double(ext_item::ap, i, 0);
        if (r > rmax) rmax = r;
    }
    const double v = (zmax - zmin) * rmax * rmax * pi;
    values[c - 1] = std::pow(v, 0.3333333333333333);
}

EXT_EXPORT void spotsize(int n, double* values)
{
    const int c = ext_get_int(ext_item::cfg, 0, 0);
    if (c < 1 || n < 3 * c || !values) return;
    const bool was_off = output_text_off();
    ext_run_command("set_preference(output_text, off)");
    static const char* const fields[3][3] = {
        {"trace_ref_ray(0.0)", "ssbuf_reset()", spot_listing},
        {"trace_ref_ray(0.7)", "ssbuf_reset()", spot_listing},
        {"trace_ref_ray(1.0)", "ssbuf_reset()", spot_listing},
    };
    for (int s = 0; s < 3; ++s)
        values[3 * (c - 1) + s] =
            run_all(fields[s]) == 0 ? ext_outbuf_value(rms_row, rms_column) : failed_value;
    if (!was_off) ext_run_command("set_preference(output_text, on)");
}
