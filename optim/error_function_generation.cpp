// The error-function generator: field points (sampled or taken as they are), the pupil ray
// sets by quadrature in the radius with spokes in azimuth or by a square grid, then the
// operand groups.
#include "optim/error_function_generation.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "analysis/spot_data.h"
#include "lens/condition_records.h"
#include "lens/lens_data.h"
#include "lens/optimisation_services.h"
#include "numeric/interpolate.h"
#include "numeric/memory.h"
#include "optim/opt_blocks.h"
#include "optim/opt_tables.h"
#include "runtime/command_args.h"
#include "runtime/definitions.h"
#include "runtime/dispatch.h"
#include "runtime/messages.h"
#include "runtime/text_output.h"
#include "runtime/result_codes.h"
#include "defs/error_function_generation.h"
#include "messages/error_function_generation.h"

namespace {

constexpr double rule_tolerance = 1e-11;
constexpr double pi = 3.14159265358979323846;

// The ray tables receive pupil coordinates and ring weights through this rounding. The radii in
// ring_rule stay unrounded, so a coordinate is rounded once, after the multiplication by the
// spoke's cosine or sine.
double round7(double x) { return round_significant(x, 7); }

// Radii (nodes) and weights of one ring rule; entry 0 the centre for methods 2 and 3.
struct ring_rule {
    // Both vectors are indexed by ring number, and the valid entries run from first to last
    // inclusive. The defaults 1 and 0 make an empty range, so a rule that was not built adds no
    // rays.
    std::vector<double> radius, weight;
    int first = 1, last = 0;
};

// With squared set, the rule is taken over u = r * r on 0..1 instead of over r, with the matching
// weight hook. The nodes are then turned back into radii while the weights stay as they are,
// because r dr equals 0.5 du. Returns the quadrature's own nonzero result on failure, with out
// partly filled.
int build_rings(int method, int rings, bool squared, ring_rule& out)
{
    out.radius.assign(static_cast<size_t>(rings) + 3, 0.0);
    out.weight.assign(out.radius.size(), 0.0);
    const int r =
        weighted_quadrature_rule(method, squared ? pupil_weight_squared : pupil_weight_radial, 0.0,
                                 1.0, rings, rule_tolerance, out.radius.data(), out.weight.data());
    if (r != 0) return r;
    // Methods 2 and 3 therefore carry one node more than the ring count: with rings = 3, method 1
    // uses entries 1..3 and the others use 0..3.
    out.first = method == 1 ? 1 : 0;
    out.last = rings;
    // A node at u = 0.25 becomes the radius 0.5. Callers see radii in either case and need not
    // know which variable the rule used.
    if (squared)
        for (int i = out.first; i <= out.last; i++) out.radius[i] = std::sqrt(out.radius[i]);
    return 0;
}

void list_rings(const char* title, const ring_rule& rule)
{
    print_formatted("%s", title);
    for (int i = rule.first; i <= rule.last; i++)
        print_formatted("  %2d  %14.8f  %14.8f\n", i, rule.radius[i], rule.weight[i]);
}

// The directions of the spokes of a ring: (cos, sin) from the pupil y axis, and the share of
// the ring's weight that each spoke carries.
struct spoke {
    // c is multiplied into the y pupil coordinate and s into the x coordinate. The shares of one
    // set add up to 1, so splitting a ring into spokes keeps the ring's total weight.
    double c, s, share;
};

// n counts spokes over half a turn, so it must be at least 1, which check_counts ensures. A full
// pupil gets 2n spokes. A half pupil gets n + 1 when the spokes start on the y axis, otherwise n.
std::vector<spoke> spokes_of(int n, bool half, bool on_axis)
{
    std::vector<spoke> out;
    if (!half) {
        for (int k = 1; k <= n; k++) {
            // For n = 4 the angles are 0, 45, 90 and 135 degrees with on_axis, and 22.5, 67.5,
            // 112.5 and 157.5 without it.
            const double theta = on_axis ? (k - 1) * pi / n : (2 * k - 1) * pi / (2 * n);
            // exactly on the x axis where the angle is a right angle
            const bool right = on_axis ? 2 * (k - 1) == n : 2 * k - 1 == n;
            // The cosine of the double nearest to pi/2 is about 6e-17, not zero. Rounding to
            // significant digits would keep that residue, so the right angle is recognised in
            // integers and written exactly.
            out.push_back(right ? spoke{0.0, 1.0, 0.0}
                                : spoke{std::cos(theta), std::sin(theta), 0.0});
        }
        // The second half turn is made by negation rather than by new cosines, so opposite spokes
        // match exactly. The loop reads just the first n entries while it appends.
        for (int k = 0; k < n; k++) out.push_back({-out[k].c, -out[k].s, 0.0});
        for (spoke& s : out) s.share = 1.0 / (2 * n);
        return out;
    }
    if (on_axis) {
        for (int j = 0; j <= n; j++) {
            // The spokes at 0 and 180 degrees lie on the symmetry axis and are their own mirror
            // images, so they get half the share of the others. For n = 4 the shares are 1/8, 1/4,
            // 1/4, 1/4, 1/8.
            spoke s{std::cos(j * pi / n), std::sin(j * pi / n), (j == 0 || j == n ? 0.5 : 1.0) / n};
            if (2 * j == n) s.c = 0.0, s.s = 1.0;
            if (j == n) s.c = -1.0, s.s = 0.0;
            if (j == 0) s.c = 1.0, s.s = 0.0;
            out.push_back(s);
        }
    } else {
        for (int j = 1; j <= n; j++) {
            // Angles are offset by half a step, so no spoke falls on the symmetry axis and all
            // shares are equal. An odd n puts its middle spoke on the x axis: n = 3 gives 30, 90
            // and 150 degrees.
            const double theta = (2 * j - 1) * pi / (2 * n);
            spoke s{std::cos(theta), std::sin(theta), 1.0 / n};
            if (2 * j - 1 == n) s.c = 0.0, s.s = 1.0;
            out.push_back(s);
        }
    }
    return out;
}

// Appends the rays of one ring set; the share of each ray's spoke goes to factors.
int append_ring_set(const ring_rule& rule, const std::vector<spoke>& spokes,
                    std::vector<double>& factors)
{
    for (int i = rule.first; i <= rule.last; i++) {
        // The ray carries the weight of its whole ring. The spoke's share is kept apart in factors
        // and multiplied in when the operands are written, so factors must grow by one entry per
        // ray to stay in step with ray_table.
        const double r = rule.radius[i], w = round7(rule.weight[i]);
        // At radius zero all spokes would give the same point, so the centre becomes one ray with
        // factor 1 instead of a stack of identical rays.
        if (i == 0 && r == 0.0) {
            const int e = errgen_append_ray(0.0, 0.0, w, 0);
            if (e != 0) return e;
            factors.push_back(1.0);
            continue;
        }
        for (const spoke& s : spokes) {
            const int e = errgen_append_ray(round7(r * s.c), round7(r * s.s), w, 0);
            if (e != 0) return e;
            factors.push_back(s.share);
        }
    }
    return 0;
}

// One ray per ring on the pupil y axis: the on-axis set of a rotationally symmetric lens.
int append_radial_set(const ring_rule& rule, std::vector<double>& factors)
{
    for (int i = rule.first; i <= rule.last; i++) {
        // The factor is 1 because this ray stands for the full ring. A centre node needs no
        // special case here, since a ring gives one ray anyway.
        const int e = errgen_append_ray(round7(rule.radius[i]), 0.0, round7(rule.weight[i]), 0);
        if (e != 0) return e;
        factors.push_back(1.0);
    }
    return 0;
}

// The square grid in the spot diagram's integer pupil units, out to the rim as that grid runs
// (spot_grid_layout), its columns as many as its rows; the rays it adds share the weight 1
// equally (rays of an earlier run keep theirs).
int append_grid(double density, bool half, std::vector<double>& factors)
{
    const spot_grid_layout g = spot_grid(density);
    const double unit = 1.0 / pupil_grid_units;
    // Remembers where this run's rays begin, so that the weights can be set once their number is
    // known and older rows are left alone.
    const int first = raymax;
    const int count = g.rows();
    for (int row = 0; row < count; row++) {
        const long y = g.c0 + 2L * g.s * row;
        const int columns = half ? g.columns(true) : count;
        for (int col = 0; col < columns; col++) {
            const long x = g.first_column(half) + 2L * g.s * col;
            const double fy = y * unit, fx = x * unit;
            // Points exactly on the rim, such as (1, 0), are kept. The rejected corners of the
            // square are why the ray count is not known beforehand.
            if (fx * fx + fy * fy > 1.0) continue;
            const int e = errgen_append_ray(round7(fy), round7(fx), 1.0, 0);
            if (e != 0) return e;
            factors.push_back(1.0);
        }
    }
    const int added = raymax - first;
    // Replaces the provisional weight 1: 50 added rays get 0.02 each. If no ray was added the loop
    // body does not run, so there is no division by zero.
    for (int i = first; i < raymax; i++) ray_table[i].weight = 1.0 / added;
    return 0;
}

int refuse(int message, double value, double limit) { return fail(message, value, limit); }

// Counts are refused before anything is allocated or changed.
int check_counts(const error_function_request& r)
{
    using namespace errgen_limit;
    if (r.rings_on_axis > rings || r.rings_off_axis > rings)
        return refuse(msg_too_many_rings, std::max(r.rings_on_axis, r.rings_off_axis), rings);
    // Zero spokes must be refused too, because spokes_of divides by the count.
    if (r.spokes > spokes || r.spokes < 1) return refuse(msg_spokes_range, r.spokes, spokes);
    if (r.field_samples > samples)
        return refuse(msg_too_many_field_samples, r.field_samples, samples);
    // Written as a negated range test so that a NaN density is refused as well. The density
    // matters for method 4 alone.
    if (r.pupil_method == 4 && !(r.grid_density >= 1.0 && r.grid_density <= grid_density))
        return refuse(msg_grid_density_range, r.grid_density, grid_density);
    if (r.configurations > configurations)
        return refuse(msg_too_many_configurations, r.configurations, configurations);
    return 0;
}

// Copies the field points to configurations 2..n when all of them serve configuration 1.
int replicate_field_points(int configurations)
{
    // The count is fixed before the table grows, so the loops do not copy the copies. Two points
    // in three configurations give rows 1-2 as sources, 3-4 for configuration 2 and 5-6 for
    // configuration 3.
    const int nf = fptmax;
    for (int k = 0; k < nf; k++)
        if (field_point_table[k].configuration > 1) return 0;
    const int r = errgen_ray_block_open();
    if (r != 0) return r;
    for (int c = 2; c <= configurations; c++) {
        if (errgen_configuration_skipped(c, configurations)) continue;
        for (int k = 0; k < nf; k++) {
            const int e = rayset_insert(rayset_kind::field_point, fptmax);
            if (e != 0) return errgen_close_with_message(opt_close_code::ray_sets, e);
            field_point_record& source = field_point_table[k];
            source.configuration = 1;
            // Source and copies share this tag, the 1-based row of the source, which links the
            // versions of one field point across configurations.
            source.field_tag = k + 1;
            field_point_record& copy = field_point_table[fptmax - 1];
            copy = source;
            // interferogram data stay with the source: a shared record would be freed twice
            copy.ei_record = copy.xi_record = nullptr;
            copy.configuration = c;
            copy.field_tag = k + 1;
        }
    }
    opt_data_changed(opt_close_code::ray_sets, 0);
    return 0;
}

void empty_operands()
{
    // There are two component rows per operand. The records must be released before oprmax is
    // reset, as it bounds the loop, and the pointers are cleared so that a later pass cannot free
    // them again.
    for (int k = 0; k < 2 * oprmax; k++) {
        mem_free(component_table[k].aux_record);
        component_table[k].aux_record = nullptr;
    }
    oprmax = 0;
    oprnbr = 1;
}

}  // namespace

int generate_error_function(const error_function_request& req)
{
    // The limits below adjust the counts, so the work is done on a copy, and that adjusted copy is
    // what generate_error_operands receives.
    error_function_request r = req;
    weight_functions_forget();
    const int checked = check_counts(r);
    if (checked != 0) return checked;
    if (r.pupil_method == 3) {
        // A single ring plus the centre entry makes two nodes, the fewest a Lobatto rule can have.
        r.rings_on_axis = std::max(r.rings_on_axis, 1);
        r.rings_off_axis = std::max(r.rings_off_axis, 1);
    }
    r.configurations = std::max(r.configurations, 1);
    errgen_ray_sets sets;
    // Starts from the lens symmetry and is withdrawn below if an existing field point lies off the
    // y axis. It then decides the quadrature variable, half or full spokes, and the form of the
    // operands.
    bool plane = lens.lensym && !r.ignore_symmetry;
    bool on_axis_only = false;
    const bool sampled = r.field_method != 0;
    int expected = 0;
    if (!sampled) {
        if (fptmax == 0) {
            return fail(msg_errgen_no_field_points);
        }
        for (int k = 0; k < fptmax; k++)
            if (field_point_table[k].fbx != 0.0) plane = false;
        // Tested before the points are replicated: one axial point in three configurations becomes
        // three rows, yet still needs no off-axis ray set.
        on_axis_only =
            fptmax == 1 && field_point_table[0].fby == 0.0 && field_point_table[0].fbx == 0.0;
        if (r.configurations > 1) {
            const int e = replicate_field_points(r.configurations);
            if (e != 0) return e;
        }
        expected = fptmax;
    } else {
        r.field_samples = std::max(r.field_samples, r.field_method == 3 ? 2 : 1);
        sets.first_field = r.append ? fptmax : 0;
        value_record** frame = args_scratch_frame();
        const int values[5] = {r.field_samples, r.field_method, r.configurations, r.append,
                               r.mirror};
        for (int k = 0; k < 5; k++) {
            *frame[k] = value_record{};
            frame[k]->kind = value_kind::integer;
            frame[k]->given = 1;
            frame[k]->int_value = values[k];
        }
        // field_samples reads its input from the dispatcher's argument list, so the list is
        // swapped for the five values above. The caller's list, count and command are put back
        // before the result is looked at, so a failure leaves them restored too.
        value_record** saved_list = dispatcher.arg_list;
        const int saved_count = dispatcher.arg_count, saved_command = dispatcher.current_command;
        dispatcher.arg_list = frame;
        dispatcher.arg_count = 5;
        const int e = field_samples();
        dispatcher.arg_list = saved_list;
        dispatcher.arg_count = saved_count;
        dispatcher.current_command = saved_command;
        if (e != 0) return e;
        if (!r.append) {
            spot_set_last = -1;
            sdsnbr = 1;
        }
        const int made = fptmax - sets.first_field;
        expected =
            r.mirror ? made / (r.configurations > 1 ? r.configurations : 1) : r.field_samples;
    }
    sets.plane_symmetry = plane;
    if (errgen_debug()) {
        print_formatted("# pupil rings (on-axis):   %d\n", r.rings_on_axis);
        print_formatted("# pupil rings (off-axis):  %d\n", r.rings_off_axis);
        print_formatted("# pupil spokes:            %d\n", r.spokes);
        print_formatted("Pupil integration method:  %d\n", r.pupil_method);
        print_formatted("Pupil weight QDL function: %s\n",
                        weight_function_name(weight_function::pupil));
    }
    if (fptmax < expected) {
        return fail(msg_field_sample_memory);
    }
    const char* function = weight_function_name(weight_function::pupil);
    double value = 0.0;
    // The weight hooks fall back to their default when the user's function fails. This trial call
    // at 0 reports the failure instead of letting the rule be built with the wrong weight
    // unnoticed.
    if (function[0] && weight_function_call(weight_function::pupil, 0.0, &value) != 0) {
        return fail(msg_pupil_function_failed, function, 0.0);
    }
    // The rules are built before the ray and operand tables are emptied, so a quadrature failure
    // leaves those tables as they were.
    ring_rule on_rings, off_rings;
    if (r.pupil_method >= 1 && r.pupil_method <= 3) {
        int e = build_rings(r.pupil_method, r.rings_on_axis, plane, on_rings);
        if (e == 0) e = build_rings(r.pupil_method, r.rings_off_axis, plane, off_rings);
        if (e != 0) {
            return fail(e);
        }
        if (errgen_debug()) {
            list_rings("\nRadial pupil samples (on-axis):\n", on_rings);
            list_rings("\nRadial pupil samples (off-axis):\n", off_rings);
        }
    }
    // Operands name rays by number, so a fresh ray table requires the old operands to go with it.
    if (!r.append) {
        raymax = 0;
        raynbr = 1;
        empty_operands();
        sets.emptied_operands = true;
    }
    int e = errgen_ray_block_open();
    if (e != 0) return e;
    // Rays from earlier runs get the factor 1, which makes the index into spoke_factor equal to
    // the row in ray_table.
    sets.spoke_factor.assign(static_cast<size_t>(raymax), 1.0);
    bool on_axis_found = false;
    for (int k = sets.first_field; k < fptmax; k++)
        if (field_point_table[k].fby == 0.0 && field_point_table[k].fbx == 0.0)
            on_axis_found = true;
    const bool grid = r.pupil_method == 4;
    std::vector<double>& factors = sets.spoke_factor;
    // The more symmetry there is, the fewer rays are needed: the full pupil, half of it with plane
    // symmetry, or one ray per ring if the lens is also rotationally symmetric.
    if (on_axis_found) {
        sets.on_axis_first = raymax;
        if (grid) {
            e = append_grid(r.grid_density, plane, factors);
            sets.on_axis_kind = errgen_set::grid;
        } else if (!plane) {
            e = append_ring_set(on_rings, spokes_of(r.spokes, false, r.spokes_on_axis), factors);
            sets.on_axis_kind = errgen_set::full;
        } else if (!lens.rotsym) {
            e = append_ring_set(on_rings, spokes_of(r.spokes, true, r.spokes_on_axis), factors);
            sets.on_axis_kind = errgen_set::half;
        } else {
            e = append_radial_set(on_rings, factors);
            sets.on_axis_kind = errgen_set::radial;
        }
        if (e != 0) return errgen_close_with_message(opt_close_code::ray_sets, e);
        sets.on_axis_count = raymax - sets.on_axis_first;
    }
    if (grid && on_axis_found) {
        // the one grid serves every field point
        sets.off_axis_first = sets.on_axis_first;
        sets.off_axis_count = sets.on_axis_count;
        sets.off_axis_kind = errgen_set::grid;
    } else if (grid || !on_axis_only) {
        // Reached unless an existing single axial point is all there is. With a grid it means that
        // no point of this run is on the axis.
        sets.off_axis_first = raymax;
        if (grid) {
            e = append_grid(r.grid_density, plane, factors);
            sets.off_axis_kind = errgen_set::grid;
        } else {
            e = append_ring_set(off_rings, spokes_of(r.spokes, plane, r.spokes_on_axis), factors);
            sets.off_axis_kind = plane ? errgen_set::half : errgen_set::full;
        }
        if (e != 0) return errgen_close_with_message(opt_close_code::ray_sets, e);
        sets.off_axis_count = raymax - sets.off_axis_first;
    }
    // The ray-set block has to be closed before the next step opens the operand block.
    opt_data_changed(opt_close_code::ray_sets, 0);
    e = generate_error_operands(r, sets);
    if (e != 0) return e;
    if (!lens.lensym && sampled) show_error(msg_lens_not_symmetric);
    return 0;
}

int generate_error_function_cmd()
{
    error_function_request r;
    r.field_method = arg_integer(0, 0);
    r.field_samples = arg_integer(1, 1);
    r.mirror = arg_integer(2, 0);
    r.pupil_method = arg_integer(3, 1);
    r.grid_density = arg_double(4, 10.0);
    r.ignore_symmetry = arg_integer(5, 0);
    r.rings_on_axis = arg_integer(6, 3);
    r.rings_off_axis = arg_integer(7, 3);
    r.spokes = arg_integer(8, 4);
    r.spokes_on_axis = arg_integer(9, 1);
    r.path_difference = arg_integer(10, 0);
    r.color_mode = arg_integer(11, 0);
    r.color_factor = arg_double(12, 1.0);
    r.configurations = arg_integer(13, 1);
    // The low byte alone is kept, so 256 counts as off and 257 as 1.
    r.distortion = arg_integer(14, 0) & 0xFF;
    r.distortion_limit = arg_double(15, 1.0);
    r.edge_thickness = arg_integer(16, 0) & 0xFF;
    r.edge_minimum = arg_double(17, 0.0);
    r.append = arg_integer(18, 0);
    return generate_error_function(r);
}

void error_function_generation_install()
{
    command_table_install(slot::generate_error_function_cmd, generate_error_function_cmd);
    command_table_install(slot::wavelength_samples, wavelength_samples);
    // generate_error_function also calls this command directly with a list it fills itself, so a
    // change in the argument order must be made in both places.
    command_table_install(slot::field_samples, field_samples);
}
