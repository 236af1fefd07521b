// Wavelength samples over a band and field samples along the field y axis, with the rows and
// blocks that every step of the generation writes.
#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "lens/condition_records.h"
#include "lens/lens_data.h"
#include "lens/optimisation_services.h"
#include "lens/update.h"
#include "numeric/interpolate.h"
#include "optim/error_function_generation.h"
#include "optim/opt_blocks.h"
#include "optim/opt_tables.h"
#include "runtime/command_args.h"
#include "runtime/dispatch.h"
#include "runtime/messages.h"
#include "runtime/preferences.h"
#include "runtime/text_output.h"
#include "runtime/result_codes.h"
#include "messages/error_function_generation.h"
#include "defs/optimisation_sheets.h"

namespace {

constexpr int pref_debug = 40;
constexpr int after_field_samples_command = cmd::field_points_sheet;
constexpr double rule_tolerance = 1e-11;

double round7(double x) { return round_significant(x, 7); }

}  // namespace

bool errgen_debug() { return preference_flag(pref_debug) != 0; }

// On failure no block has been opened, so the caller may return at once; after success each way
// out must end in opt_data_changed, as it does in field_samples.
int errgen_ray_block_open()
{
    const int r = alloc_opt_tables(opt_table_code::rays_and_field_points);
    if (r != 0) return r;
    operand_plan_stale = 0;
    opt_block_open(opt_flag::ray_set_block, 'R');
    return 0;
}

int errgen_append_field_point(double fby, double weight, int configuration, int tag)
{
    const int i = fptmax;
    const int r = rayset_insert(rayset_kind::field_point, i);
    if (r != 0) return r;
    rayset_row_init(rayset_kind::field_point, i);
    field_point_record& p = field_point_table[i];
    p.fby = fby;
    p.weight = weight;
    p.configuration = configuration;
    p.field_tag = tag;
    return 0;
}

int errgen_append_ray(double fy, double fx, double weight, int kind)
{
    const int i = raymax;
    const int r = rayset_insert(rayset_kind::ray, i);
    if (r != 0) return r;
    // + 0.0 turns a negative zero (a spoke negated on an axis) into 0
    ray_table[i] = rayset_ray_record{fy + 0.0, fx + 0.0, weight, kind};
    return 0;
}

int errgen_close_with_message(int code, int message)
{
    opt_data_changed(code, 0);
    return fail(message);
}

// A configuration is left out only when several are in use and its own entry has cfac 0; one past
// the end of the weight table counts as active, matching the 1.0 from errgen_configuration_weight.
bool errgen_configuration_skipped(int c, int configurations)
{
    return configurations > 1 && lens.config_weights && c < lens.config_weight_count &&
           !lens.config_weights[c].cfac;
}

double errgen_configuration_weight(int c, int configurations)
{
    if (configurations > 1 && lens.config_weights && c < lens.config_weight_count)
        return lens.config_weights[c].cfwt;
    return 1.0;
}

// Builds a Gauss rule over the band, reorders its nodes and replaces the wavelength table. The
// checks and the quadrature come before the first write to that table.
int wavelength_samples()
{
    const int n = arg_integer(0, 3);
    const double lower = arg_double(1, 0.4), upper = arg_double(2, 0.7);
    weight_functions_forget();
    // Written as a negation so that a NaN limit is refused too.
    if (!(upper > lower)) {
        return fail(msg_band_empty);
    }
    // color_weight reads this flag, so it must be set before the quadrature. The coordinate maps
    // 0.4 to about -1 and 0.7 to about 1 and rises with wavelength, so the nodes keep their order.
    color_mapping_active = lower >= 0.4 && upper <= 0.7 ? 1 : 0;
    double value = 0.0;
    // color_weight falls back silently to the default weight when the user's function fails, so
    // this trial call at the lower limit is where a failing function gets reported.
    if (weight_function_name(weight_function::color)[0] &&
        weight_function_call(weight_function::color, lower, &value) != 0) {
        return fail(msg_color_function_failed, weight_function_name(weight_function::color), lower);
    }
    if (n > max_wavelengths()) {
        return fail(msg_too_many_wavelengths, max_wavelengths());
    }
    if (n < 1) {
        return fail(msg_too_few_samples);
    }
    std::vector<double> nodes(static_cast<size_t>(n) + 3), weights(nodes.size());
    const double a = color_mapping_active ? wavelength_to_color_coordinate(lower) : lower;
    const double b = color_mapping_active ? wavelength_to_color_coordinate(upper) : upper;
    const int r = weighted_quadrature_rule(quadrature_kind::gauss, color_weight, a, b, n,
                                           rule_tolerance, nodes.data(), weights.data());
    if (r != 0) {
        return fail(r);
    }
    // nodes 0..n-1 in increasing wavelength
    std::vector<double> node(nodes.begin() + 1, nodes.begin() + 1 + n);
    std::vector<double> weight(weights.begin() + 1, weights.begin() + 1 + n);
    // Only the nodes are mapped back: color_weight already includes the Jacobian of the mapping,
    // so the weights apply to wavelength as they are.
    if (color_mapping_active)
        for (double& x : node) x = color_coordinate_to_wavelength(x);
    double normaliser = weight[0];
    for (int i = 1; i < n; i++)
        if (weight[i] > normaliser) normaliser = weight[i];
    auto swap_nodes = [&](int i, int j) {
        std::swap(node[i], node[j]);
        std::swap(weight[i], weight[j]);
    };
    auto list = [&](const char* title) {
        print_formatted("%s", title);
        for (double x : node) print_formatted("  %.5f\n", x);
    };
    // Puts the middle node first: 0.44, 0.55, 0.66 becomes 0.55, 0.44, 0.66. One or two nodes stay
    // in increasing order.
    if (n == 3) {
        swap_nodes(0, 1);
    } else if (n > 3) {
        // wavelength 1 nearest the middle of the band, 2 and 3 its nearest shorter and longer
        // neighbours; the primary never stays at either end of the band
        const double centre = 0.5 * (lower + upper);
        int primary = 0;
        for (int i = 1; i < n; i++)
            if (std::fabs(node[i] - centre) < std::fabs(node[primary] - centre)) primary = i;
        // An inner primary has a node on each side, so both searches below find one, even when a
        // skewed weight puts an end node nearest the centre.
        if (primary == 0) primary = 1;
        else if (primary == n - 1) primary = n - 2;
        if (errgen_debug()) list("Unsorted wavelengths:\n");
        swap_nodes(0, primary);
        for (int side = 0; side < 2; side++) {
            const int target = side + 1;
            int best = -1;
            double best_distance = upper - lower;
            // Starting at target keeps the slots already filled. With 0.42, 0.48, 0.55, 0.62, 0.68
            // the primary swap gives 0.55, 0.48, 0.42, 0.62, 0.68, and the two sides then give
            // 0.55, 0.48, 0.62, 0.42, 0.68; the rest is left unsorted.
            for (int i = target; i < n; i++) {
                const bool on_side = side == 0 ? node[i] < node[0] : node[i] > node[0];
                const double d = std::fabs(node[i] - node[0]);
                if (on_side && d < best_distance) {
                    best = i;
                    best_distance = d;
                }
            }
            if (best >= 0) swap_nodes(target, best);
        }
        if (errgen_debug()) list("Sorted wavelengths:\n");
    }
    lens.numw = n;
    for (int i = 0; i < n; i++)
        wavelengths[i] = wavelength_row{round7(node[i]), round7(weight[i] / normaliser)};
    lens.indices_changed = 1;
    lens.lens_changed = 1;
    const int u = lens_update(nullptr);
    if (u != 0) {
        return fail(u, lens.update_surface);
    }
    if (errgen_debug()) {
        print_formatted("\nColor samples:\n");
        for (int i = 0; i < n; i++)
            print_formatted("  %2d  %14.8f  %14.8f\n", i + 1, node[i], weight[i]);
    }
    return 0;
}

int field_samples()
{
    int n = arg_integer(0, 1);
    const int method = arg_integer(1, 1);
    const int configurations = std::max(arg_integer(2, 1), 1);
    const int append = arg_integer(3, 0);
    const int mirror = arg_integer(4, 0);
    const int run_after = arg_integer(5, 0);
    weight_functions_forget();
    // Method 3 places samples at both ends of the field, so it needs two.
    if (method == 3) n = std::max(n, 2);
    else n = std::max(n, 1);
    if (n > errgen_limit::samples) {
        return fail(msg_too_many_field_samples, static_cast<double>(n),
                    static_cast<double>(errgen_limit::samples));
    }
    if (configurations > errgen_limit::configurations) {
        return fail(msg_too_many_configurations, static_cast<double>(configurations),
                    static_cast<double>(errgen_limit::configurations));
    }
    double value = 0.0;
    const char* function = weight_function_name(weight_function::field);
    if (function[0] && weight_function_call(weight_function::field, 0.0, &value) != 0) {
        return fail(msg_field_function_failed, function, 0.0);
    }
    const int r = errgen_ray_block_open();
    if (r != 0) return r;
    std::vector<double> h(static_cast<size_t>(n) + 3, 0.0), v(h.size(), 1.0);
    const bool gauss = method == 1;
    int last = n - 1;  // the last sample index; method 1 uses 1..n
    // Method 6 spaces the samples evenly in h, method 5 evenly in h squared: for n = 5 they give
    // 0, 0.25, 0.5, 0.75, 1 and 0, 0.5, 0.7071, 0.8660, 1.
    if (method == 5 || method == 6) {
        const int m = n - 1;
        for (int i = 1; i < m; i++)
            h[i] = method == 6 ? static_cast<double>(i) / m : std::sqrt(static_cast<double>(i) / m);
        if (m > 0) h[m] = 1.0;
        if (function[0])
            for (int i = 0; i <= m; i++)
                if (weight_function_call(weight_function::field, h[i], &value) == 0) v[i] = value;
    } else {
        // Methods 1 to 3 double as the rule kind. Methods 2 and 3 also fill node 0, so n - 1 is
        // passed to get n samples in 0..n-1.
        const int nodes = gauss ? n : n - 1;
        // The rule runs in u = h * h, where h dh becomes 0.5 du; the square root below returns to
        // field height. One Gauss sample with constant weight sits at u = 0.5, so h = 0.7071.
        const int q = weighted_quadrature_rule(method, field_weight_squared, 0.0, 1.0, nodes,
                                               rule_tolerance, h.data(), v.data());
        if (q != 0) return errgen_close_with_message(opt_close_code::ray_sets, q);
        for (int i = gauss ? 1 : 0; i <= nodes; i++) h[i] = std::sqrt(h[i]);
        if (gauss) last = n;
    }
    const int first = gauss ? 1 : 0;
    double normaliser = 0.0;
    // The axis point is written once while the others appear at +h and -h, so its weight is
    // doubled. This comes before the search for the maximum, so that the scaling takes the doubled
    // value into account.
    if (!gauss && mirror && h[0] == 0.0) v[0] *= 2.0;
    for (int i = first; i <= last; i++)
        if (v[i] > normaliser) normaliser = v[i];
    // Reached only once the samples are known, so a failed quadrature does not get as far as
    // discarding the existing field points.
    if (!append) {
        opt_field_point_records_free();
        fptmax = 0;
        fptnbr = 1;
    }
    const bool several = configurations > 1;
    for (int c = 1; c <= configurations; c++) {
        if (errgen_configuration_skipped(c, configurations)) continue;
        // The number does not depend on the configuration, which ties together the points of one
        // sample; with a single configuration both fields are 0.
        auto write = [&](int i, double sign, int number) {
            const int w = errgen_append_field_point(round7(sign * h[i]), round7(v[i] / normaliser),
                                                    several ? c : 0, several ? number : 0);
            return w == 0 ? 0 : errgen_close_with_message(opt_close_code::ray_sets, w);
        };
        const bool axis = !gauss && h[0] == 0.0;
        if (axis && write(0, 1.0, 1) != 0) return result_message_in_buffer;
        const int start = gauss || axis ? 1 : 0;
        // With n = 3 and mirroring, method 1 numbers its points 1 to 3 and then 4 to 6; method 2
        // gives the axis 1, then 2 and 3, then 4 and 5.
        for (int i = start; i <= last; i++)
            if (write(i, 1.0, gauss ? i : i + 1) != 0) return result_message_in_buffer;
        if (mirror)
            for (int i = start; i <= last; i++)
                if (write(i, -1.0, i + n) != 0) return result_message_in_buffer;
    }
    if (errgen_debug()) {
        print_formatted("\nField samples:\n");
        if (method >= 1 && method <= 3)
            for (int i = first; i <= last; i++)
                print_formatted("  %2d  %14.8f  %14.8f\n", i, h[i], v[i]);
    }
    opt_data_changed(opt_close_code::ray_sets, 0);
    // The follow-up command runs only after the change to the field points has been announced.
    if (run_after) return run_command_number(after_field_samples_command);
    return 0;
}
