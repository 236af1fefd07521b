// The tables of a sensitivity run (the full table in three sections of six columns, the
// compact one in two of nine) and the three option commands: the scale of the units, the
// threshold below which an entry prints as zero, and the suggested tolerances of a column.
#include <cmath>
#include <cstdio>

#include "analysis/spot_compute.h"
#include "lens/lens_data.h"
#include "lens/tolerance_services.h"
#include "numeric/interpolate.h"
#include "runtime/command_args.h"
#include "runtime/messages.h"
#include "runtime/preferences.h"
#include "runtime/text_output.h"
#include "tolerance/run_helpers.h"
#include "tolerance/sensitivity/sensitivity.h"
#include "tolerance/data/tolerance_records.h"
#include "messages/tolerance_sensitivity.h"

namespace {

// Turns the raw changes held in tol_sens into printed columns. On the way to a table a stored
// delta is divided by its unit, put through the threshold filter, squared into a running sum and
// printed, and the root of that sum closes the column. Rows come from one shared walk that skips
// indexes not marked as computed. The scale and threshold commands change only settings in
// tol_sens, never the stored deltas. The suggestion command reads the deltas of a single column
// undivided and works on the tolerance kind in last_id, so it needs rows from an earlier run.
constexpr double tiny = 1e-40;
constexpr int pref_print_zero = 65;
constexpr int pref_trim_numeric = 72;

constexpr int msg_section_headings[3] = {msg_srf_sa3_axcol_cma3_latcol, msg_srf_focus_rms_ax_rms,
                                         msg_srf_dist_x_shift_ax};

// These three commands index their rows by user tolerance item; every other id indexes them by
// surface.
bool item_mode(int id) { return id >= 1545 && id <= 1547; }

// The divisor of quantity k in the tables, or 0 for a quantity printed as it is.
double divisor(int k)
{
    const double tt = tol_sens.unit_transverse, tl = tol_sens.unit_longitudinal,
                 tw = tol_sens.unit_wavefront;
    using namespace sens_q;
    // With unit_transverse at 0.01 the divisor for axial spherical is 0.04, so a change of 0.02
    // prints as 0.5.
    switch (k) {
    case axial_spherical: return 4 * tt;
    case axial_colour:
    case lateral_colour: return 2 * tw;
    case field_coma:
    case axial_coma: return 1.8 * tt;
    case tangential_focus:
    case sagittal_focus:
    case best_focus_shift:
    case tangential_field_tilt:
    case sagittal_field_tilt: return 0.5 * tl;
    case axial_rms_wavefront:
    case field_rms_wavefront: return 2.0 / 7.0 * tw;
    default: return 0.0;
    }
}

double scaled(int k, double v)
{
    const double d = divisor(k);
    // The zero test covers both quantities without a divisor and a unit that is itself zero;
    // either way the raw value is printed instead of a division by zero.
    return d != 0.0 ? v / d : v;
}

// The column value of quantity k at row i: divided, filtered, and for the first-order
// quantities 9 to 11 put to zero below 1e-10.
double cell(int k, int i)
{
    // Dividing comes before filtering, so the threshold is compared with the number as printed and
    // not with the raw change.
    double v = tol_sens_filter(scaled(k, tol_sens.records[k].deltas[i]));
    if (k >= sens_q::image_distance && k <= sens_q::magnification && std::fabs(v) < 1e-10) v = 0.0;
    return v;
}

bool cell_failed(int k, int i) { return tol_sens.records[k].failed[i] != 0; }

// The filtered value is recorded at full precision; only the printed text is rounded to three
// significant digits.
void print_value(double v)
{
    const double w = tol_sens_filter(v);
    print_blanks(1);
    outbuf_record(w);
    print_real_styled(round_significant(w, 3), 0, 0, 0);
}

// The width leaves out the leading blank: 11 in the full table, 7 in the compact one. Zero is
// recorded, so a failed cell makes a record call just as a good one does.
void print_fail(int width)
{
    print_blanks(1);
    outbuf_record(0.0);
    print_formatted("%*s", width, "fail");
}

void print_compact(double v)
{
    const double w = tol_sens_filter(v);
    print_blanks(1);
    outbuf_record(w);
    // The dashes are seven characters wide, like the number they replace. Only an exact zero gets
    // them: 0.004 that passes the threshold still prints as 0.00.
    if (!preference_flag(pref_print_zero) && w == 0.0) print_text("   --  ");
    else print_formatted("% 7.2f", w);
}

void print_nominal(int k, bool compact)
{
    const tol_sens_record& r = tol_sens.records[k];
    // The failure flag is tested first, so a nominal that could not be evaluated never reaches the
    // scaling.
    if (r.nominal_bad) print_fail(compact ? 7 : 11);
    else if (compact) print_compact(scaled(k, r.nominal));
    else print_value(scaled(k, r.nominal));
}

// Items are stored from 0 but shown from 1; surfaces keep their own index.
int row_label(int id, int i) { return item_mode(id) ? i + 1 : i; }

// The rows of a table: every computed index of the range, and in item mode every item.
template <class F>
void each_row(int first, int last, int id, F row)
{
    // The caller's range is replaced in item mode. With no items last becomes -1 and the loop does
    // not run.
    if (item_mode(id)) {
        first = 0;
        last = numugt - 1;
    }
    for (int i = first; i <= last; ++i)
        if (i >= 0 && i < tol_sens.count && tol_sens.computed[i]) row(i);
}

}  // namespace

// Uses the same walk as the tables, so it is true exactly when they would print at least one row
// for these arguments.
bool tol_sens_any_row(int first, int last, int id)
{
    bool any = false;
    each_row(first, last, id, [&](int) { any = true; });
    return any;
}

namespace {

// One section of the full table: quantities k0..k0+5.
void full_section(int section, int first, int last, int id)
{
    // Section 0 starts at quantity 0, section 1 at 6 and section 2 at 12, which together cover all
    // eighteen.
    const int k0 = 6 * section;
    print_message(msg_section_headings[section]);
    print_message(msg_nominal_label);
    for (int k = k0; k < k0 + 6; ++k) {
        const tol_sens_record& r = tol_sens.records[k];
        // The image distance is printed without the threshold filter, and efl with six digits
        // instead of three. If either nominal is bad, the last branch prints the failure text.
        if (k == sens_q::image_distance && !r.nominal_bad) {
            print_blanks(1);
            print_real(r.nominal);
        } else if (k == sens_q::efl && !r.nominal_bad) {
            const double w = tol_sens_filter(r.nominal);
            print_blanks(1);
            outbuf_record(w);
            print_real_styled(round_significant(w, 6), 0, 0, 0);
        } else {
            print_nominal(k, false);
        }
    }
    print_newline();
    // The sums take the cells as scaled and filtered, so entries below the threshold and failed
    // cells add nothing. Cells of 3 and 4 give a closing value of 5.
    double sums[6] = {};
    each_row(first, last, id, [&](int i) {
        const int label = row_label(id, i);
        // Both formats fill five characters, which keeps the columns aligned when labels reach
        // three digits.
        print_formatted(label < 100 ? " %2d  " : " %3d ", label);
        for (int k = k0; k < k0 + 6; ++k) {
            if (cell_failed(k, i)) {
                print_fail(11);
                continue;
            }
            const double v = cell(k, i);
            sums[k - k0] += v * v;
            print_blanks(1);
            outbuf_record(v);
            print_real_styled(round_significant(v, 3), 0, 0, 0);
        }
        if (section == 0) {
            print_blanks(1);
            print_real(tol_sens_tolerance_shown(id, i));
        }
        print_newline();
    });
    print_message(msg_root_sum_square);
    for (const double s : sums) print_value(std::sqrt(s));
    print_newline();
}

// One section of the compact table: quantities k0..k0+8.
void compact_section(int section, int first, int last, int id)
{
    const bool items = item_mode(id), afocal = lens.afo != 0;
    static constexpr int headings[2][4] = {{-3498, -3500, -3453, -3454},
                                           {-3499, -3501, -3455, -3456}};
    // The columns of the heading table are items afocal, items focal, surfaces afocal and surfaces
    // focal, in that order.
    print_message(headings[section][items ? (afocal ? 0 : 1) : (afocal ? 2 : 3)]);
    print_message(msg_compact_nominal);
    print_blanks(7);
    const int k0 = 9 * section;
    for (int k = k0; k < k0 + 9; ++k) {
        const tol_sens_record& r = tol_sens.records[k];
        // From 1000 on, two decimals would need eight characters with the sign position; one
        // decimal brings 1000.0 back to seven.
        if ((k == sens_q::image_distance || k == sens_q::efl) && !r.nominal_bad &&
            std::fabs(r.nominal) >= 1000) {
            const double w = tol_sens_filter(r.nominal);
            print_blanks(1);
            outbuf_record(w);
            if (!preference_flag(pref_print_zero) && w == 0.0) print_text("   --  ");
            else print_formatted("% 7.1f", w);
        } else {
            print_nominal(k, true);
        }
    }
    print_newline();
    double sums[9] = {};
    each_row(first, last, id, [&](int i) {
        const int label = row_label(id, i);
        print_formatted(label < 100 ? "%2d " : "%3d", label);
        const double t = tol_sens_tolerance_shown(id, i);
        if (id == 1519) {
            print_blanks(1);
            outbuf_record(t);
            // Tolerances of command 1519 get a fourth decimal within the same width.
            print_formatted("% 7.4f", t);
        } else if (t < 100) {
            print_blanks(1);
            outbuf_record(t);
            print_formatted("% 7.3f", t);
        } else {
            // At 100 the number itself needs eight characters, so the separating blank is dropped
            // and the column stays eight wide.
            outbuf_record(t);
            print_formatted("% 8.3f", t);
        }
        for (int k = k0; k < k0 + 9; ++k) {
            if (cell_failed(k, i)) {
                print_fail(7);
                continue;
            }
            const double v = cell(k, i);
            sums[k - k0] += v * v;
            print_blanks(1);
            outbuf_record(v);
            if (!preference_flag(pref_print_zero) && v == 0.0) print_text("   --  ");
            else print_formatted("% 7.2f", v);
        }
        print_newline();
    });
    print_message(msg_compact_rss);
    print_blanks(7);
    for (const double s : sums) print_compact(std::sqrt(s));
    print_newline();
}

// Returns 0 for an id without a heading, and the caller then prints none.
int suggested_heading(int id)
{
    switch (id) {
    case 1513: return msg_radius_rdt;
    case 1514: return msg_power_fringes_spt;
    case 1515: return msg_irregularity_fringes_irt;
    case 1516: return msg_conic_constant_cct;
    case 1517: return msg_air_space_thickness_tht;
    case 1518: return msg_glass_thickness_tht;
    case 1519: return msg_refractive_index_rnt;
    case 1520: return msg_surface_decentre_y_dct;
    case 1521: return msg_surface_tilt_alpha_tlt;
    case 1522: return msg_axial_displacement_surface_dzt;
    case 1523: return msg_element_decentre_y_cdy;
    case 1524: return msg_element_tilt_about_edge_caa;
    case 1525: return msg_element_tilt_about_centre_curvature;
    case 1545: return msg_item_axial_shift_ush;
    case 1546: return msg_item_decentre_y_udc;
    case 1547: return msg_item_tilt_alpha_utl;
    default: return 0;
    }
}

}  // namespace

// A value equal to the threshold is kept, and a threshold of zero lets every ordinary number
// through. A NaN fails the comparison and comes out as zero.
double tol_sens_filter(double v) { return std::fabs(v) >= tol_sens.threshold ? v : 0.0; }

// The index i means an item or a surface depending on id. An index out of range, a missing table
// or a surface without a tolerance record gives 0. Commands 1517 and 1518 read the same thickness
// field.
double tol_sens_tolerance_shown(int id, int i)
{
    if (item_mode(id)) {
        if (i < 0 || i >= numugt || !user_tolerance_table) return 0.0;
        const user_tolerance_record& u = user_tolerance_table[i];
        return id == 1545 ? u.ugt_dcz : id == 1546 ? u.ugt_dcy : u.ugt_tla;
    }
    if (i < 0 || i > lens.imsnbr || !surfaces[i].tolerances) return 0.0;
    const double* v = surfaces[i].tolerances->values;
    switch (id) {
    case 1513: return v[tol_field::rdt];
    case 1514: return v[tol_field::spt];
    case 1515: return v[tol_field::irt];
    case 1516: return v[tol_field::cct];
    case 1517:
    case 1518: return v[tol_field::tht];
    case 1519: return v[tol_field::rnt];
    case 1520: return v[tol_field::dct];
    case 1521: return v[tol_field::tlt];
    case 1522: return v[tol_field::dzt];
    case 1523: return v[tol_field::cdy];
    case 1524: return v[tol_field::caa];
    case 1525: return v[tol_field::cca];
    default: return 0.0;
    }
}

// Does not test for rows itself: with none computed, each section still prints its headings,
// nominals and zero sums.
void tol_sens_table(int first, int last, int id)
{
    for (int section = 0; section < 3; ++section) full_section(section, first, last, id);
}

void tol_sens_table_compact(int first, int last, int id)
{
    for (int section = 0; section < 2; ++section) compact_section(section, first, last, id);
}

int tol_sens_scale_cmd()
{
    const double scale = std::fabs(arg_double(0, 1.0));
    // A missing, zero or vanishing argument gives a scale of 1. The scale is stored before
    // tol_sens_units is called.
    tol_sens.scale = scale <= tiny ? 1.0 : scale;
    const int r = tol_sens_units();
    print_message(msg_scale_heading);
    tol_sens_print_units(false);
    return r;
}

int tol_sens_threshold_cmd()
{
    // The sign is dropped and a missing argument sets zero, which turns the filter off. Tables
    // filter while printing, so a new threshold applies to existing rows without another run.
    tol_sens.threshold = std::fabs(arg_double(0, 0.0));
    print_message(msg_threshold_heading);
    print_message(msg_threshold_label);
    print_real(tol_sens.threshold);
    print_newline();
    return 0;
}

// Suggests for each row the tolerance at which its change would equal the column's rms, taking
// change as proportional to tolerance. With two tolerances of 0.1 and deltas 3 and 4 the rms is
// 3.536, giving about 0.118 and 0.0884: weak rows are loosened, strong ones tightened.
int tol_sens_table_cmd()
{
    const int id = tol_sens.last_id, c = arg_integer(0, 0);
    int computed = 0;
    for (int i = 0; i < tol_sens.count; ++i) computed += tol_sens.computed[i] != 0;
    if (computed == 0) return msg_sens_no_rows;
    print_message(msg_suggested_heading);
    print_formatted("%s", spot_list_label("tol_sens_columns", c).c_str());
    print_newline();
    if (const int h = suggested_heading(id); h != 0) print_message(h);
    print_message(item_mode(id) ? msg_suggested_item_columns : msg_suggested_columns);
    // Columns count from 1. Any other number, including the default 0, ends here with the headings
    // printed and no error code.
    if (c < 1 || c > sens_q::count) return 0;
    const tol_sens_record& rec = tol_sens.records[c - 1];
    int n = 0;
    double sum = 0.0;
    for (int i = 0; i < tol_sens.count; ++i) {
        if (!tol_sens.computed[i] || rec.failed[i]) continue;
        // The deltas stay undivided because a common divisor would cancel in rms / r. Zero entries
        // are left out of n, so rows without effect do not pull the mean down.
        const double v = tol_sens_filter(rec.deltas[i]);
        if (std::fabs(v) > tiny) {
            ++n;
            sum += v * v;
        }
    }
    if (n < 1) return msg_sens_no_rows;
    const double rms = std::sqrt(sum) / std::sqrt(static_cast<double>(n));
    const int trimmed = preference_flag(pref_trim_numeric);
    // The preference is changed only while the rows print and is put back after the loop; any
    // early return must stay above this point.
    preference_set_flag(pref_trim_numeric, 1);
    for (int i = 0; i < tol_sens.count; ++i) {
        if (!tol_sens.computed[i]) continue;
        double t = tol_sens_tolerance_shown(id, i);
        if ((id == 1514 || id == 1515) && !item_mode(id) && surfaces[i].tolerances) {
            const int field = id == 1514 ? tol_field::spt : tol_field::irt;
            const double f = tol_fringe_scale_factor(i);
            // Only a tolerance still in default mode is multiplied by the fringe factor; other
            // modes are used as stored.
            if (surfaces[i].tolerances->modes[field] == tol_mode::by_default &&
                std::fabs(f - 1.0) > tiny)
                t *= f;
        }
        const int label = row_label(id, i);
        print_formatted(label < 100 ? "  %2d     " : "  %3d    ", label);
        if (rec.failed[i]) {
            print_fail(11);
        } else {
            const double r = rec.deltas[i];
            // A row with practically no change has no finite suggestion, so it prints zero. The
            // raw delta is used, so a row the threshold kept out of the mean still gets its own
            // value.
            const double value = std::fabs(r) > tiny ? t * rms / r : 0.0;
            outbuf_record(value);
            print_real_styled(round_significant(value, 3), 0, 0, 0);
        }
        print_newline();
    }
    preference_set_flag(pref_trim_numeric, trimmed);
    return 0;
}
