// The operands of a generated error function: per field point an averaging operand, the
// weighted members over the field point's ray set and a root-mean-square operand for each
// aberration component; then the chromatic groups, the distortion bounds and the edge
// thickness bounds.
#include <cstdio>
#include <string>
#include <string_view>
#include <initializer_list>
#include <charconv>

#include "lens/condition_records.h"
#include "lens/lens_data.h"
#include "lens/optimisation_services.h"
#include "numeric/interpolate.h"
#include "optim/error_function_generation.h"
#include "optim/opt_blocks.h"
#include "optim/opt_tables.h"
#include "runtime/text_output.h"

namespace {

// Item code by which image_surface_of recognises a configuration's own image surface number among
// config_items.
constexpr int image_surface_item = 1253;

// An argument of text() as it is written: a word, or an integer in decimal.
struct text_argument {
    // Refers either to the caller's word, which must outlive this object, or to the digits buffer
    // below.
    std::string_view view;
    char digits[16];
    text_argument(const char* word) : view(word) {}
    text_argument(int n)
    {
        // A 32-bit integer needs at most 11 characters, so the buffer suffices. to_chars writes no
        // terminating zero, which is why the view is given an explicit length.
        const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
        view = std::string_view(digits, static_cast<size_t>(end - digits));
    }
    // A copied object's view would still point into the digits of the original, so copying is
    // ruled out.
    text_argument(const text_argument&) = delete;
    text_argument& operator=(const text_argument&) = delete;
};

// The format with each "%s" or "%d" replaced by the next argument, as snprintf writes it (the
// operands' definitions and names, thousands of them in a generated error function, take
// only these two).
std::string text_of(const char* format, std::initializer_list<const text_argument*> arguments)
{
    std::string out;
    auto next = arguments.begin();
    for (const char* c = format; *c; ++c) {
        // Both markers are treated alike, and the argument decides how it is written. A marker
        // left over when the arguments run out is copied literally. For example
        // "OPD(%d,%d,%d,%d)-O%d" with 1, 5, 2, 1, 3 gives "OPD(1,5,2,1)-O3".
        if (c[0] == '%' && (c[1] == 's' || c[1] == 'd') && next != arguments.end()) {
            out += (*next++)->view;
            ++c;
        } else {
            out += *c;
        }
    }
    return out;
}

template <typename... A>
std::string text(const char* format, A... a)
{
    // The temporary arguments live until the end of this full expression, hence through the call
    // to text_of. The cast to a const reference is what allows their addresses to be taken. The
    // returned string owns its characters.
    return text_of(format, {&static_cast<const text_argument&>(text_argument(a))...});
}

int open_operand_block()
{
    // Allocation comes before the opening, so a failure here returns with no block left to close.
    const int r = alloc_opt_tables(opt_table_code::operands);
    if (r != 0) return r;
    opt_block_open(opt_flag::operand_block, 'O');
    operand_plan_valid = 0;
    return 0;
}

// Appends one minimised operand; its 1-based number through *number.
int add(const std::string& definition, double weight, const std::string& name,
        int* number = nullptr)
{
    // Taken before the insertion: the new row goes to the end of the table, and its 1-based number
    // is this position plus one. number is left untouched when the insertion fails.
    const int position = oprmax;
    const int r = define_named_operand(position, definition.c_str(), 0,
                                       round_significant(weight, 7), 0.0, name.c_str());
    if (r == 0 && number) *number = position + 1;
    return r;
}

// Multiplies the weight of the distortion and edge bounds; it is 1 when the lens has no
// optimisation conditions.
double opbw() { return lens.opt_conditions ? lens.opt_conditions->opbw : 1.0; }

int image_surface_of(int c)
{
    // Starts from the lens's common image surface and lets a configuration item override it. The
    // search does not stop at a match, so the last matching item wins.
    int n = lens.imsnbr;
    for (int k = 0; config_items && k < lens.config_item_count; k++)
        if (config_items[k].item_code == image_surface_item && config_items[k].configuration == c)
            n = config_items[k].value.i;
    return n;
}

// What one field point's groups are made of.
struct point_groups {
    int field;          // 1-based
    int configuration;  // 1-based
    double weight;      // q_F cw
    // first_ray counts from 0, whereas operand definitions count rays from 1, hence the ray + 1 in
    // the texts below.
    int first_ray, ray_count, set_kind;
    bool on_axis_symmetric, on_axis_full;
};

// Holds references to the request and the ray sets, so it must not outlive the call to
// generate_error_operands that creates it. Its members are filled by position there, so their
// order matters.
struct generation {
    const error_function_request& r;
    const errgen_ray_sets& sets;
    int colors;
    // the transverse functions: "X" / "Y", or "XA" / "YA" when afocal; they take (field
    // point, ray, wavelength, configuration), with no surface argument
    const char* x;
    const char* y;
    bool plane;

    double ray_weight(int ray) const { return ray_table[ray].weight; }
    double share(int ray) const
    {
        // Rays beyond the recorded factors count in full.
        return ray < static_cast<int>(sets.spoke_factor.size()) ? sets.spoke_factor[ray] : 1.0;
    }

    // Appends the operands of one group: averaging, members over rays and wavelengths,
    // result. member(ray, w, average) gives the definition, the name and the weight factor.
    template <typename Member>
    int group(const point_groups& p, const std::string& average_name,
              const std::string& result_name, const char* result_definition, int wavelengths,
              Member member)
    {
        int average = 0;
        // The average is added first because the members need its number to subtract it. It and
        // the closing result have weight 0, so the members alone carry weight. With 17 rays and 3
        // wavelengths a group takes 1 + 51 + 1 = 53 operands.
        int e = add("AVE", 0.0, average_name, &average);
        if (e != 0) return e;
        for (int k = 0; k < p.ray_count; k++) {
            const int ray = p.first_ray + k;
            // Here wavelengths is the parameter, a count, and hides the table of the same name
            // that the members read.
            for (int w = 1; w <= wavelengths; w++) {
                std::string definition, name;
                double weight = 0.0;
                member(ray, w, average, definition, name, weight);
                e = add(definition, weight, name);
                if (e != 0) return e;
            }
        }
        return add(result_definition, 0.0, result_name);
    }

    int transverse_and_path(const point_groups& p)
    {
        const int F = p.field, c = p.configuration;
        const bool radial = p.set_kind == errgen_set::radial;
        auto base = [&](int ray, int w) {
            // The share of the spoke is left out here because the radial set does not use it. With
            // a wavelength weight of 1, a point weight of 0.5, a ring weight of 0.2 and a share of
            // 0.25, a member ends up with 0.025.
            return wavelengths[w - 1].weight * p.weight * ray_weight(ray);
        };
        // The radial set has no x group; its y members carry doubled weight in place of one.
        if (!r.path_difference && !radial) {
            // with plane symmetry the x errors of the half pupil are not referred to their average
            const int e =
                group(p, text("_%save%d", x, F), text("%srms%d", x, F), "RMS", colors,
                      [&](int ray, int w, int A, std::string& d, std::string& n, double& wt) {
                          d = text("%s(%d,%d,%d,%d)", x, F, ray + 1, w, c);
                          // Under plane symmetry, mirrored rays have opposite x errors, so their
                          // average over the full pupil is zero. The average over the sampled half
                          // is not, and subtracting it would hide real error.
                          if (!plane) d += text("-O%d", A);
                          n = text("_%s%d", x, oprnbr);
                          wt = base(ray, w) * share(ray);
                      });
            if (e != 0) return e;
        }
        if (r.path_difference) {
            const char* result = radial ? "RMS" : (plane ? "RMS(1)" : "RMS(2)");
            // Returning here means a run writes either path differences or transverse errors, not
            // both. Path differences refer to their average for the radial set too.
            return group(p, text("_Oave%d", F), text("Orms%d", F), result, colors,
                         [&](int ray, int w, int A, std::string& d, std::string& n, double& wt) {
                             d = text("OPD(%d,%d,%d,%d)-O%d", F, ray + 1, w, c, A);
                             n = text("_OPD%d", oprnbr);
                             wt = base(ray, w) * (radial ? 1.0 : share(ray));
                         });
        }
        // the y members: the radial set's errors stand for the whole ring (times 1/sqrt 2,
        // weight doubled); off-axis and half-pupil members are named as differences
        const bool difference = !radial && !p.on_axis_full;
        return group(p, text("_%save%d", y, F), text("%srms%d", y, F), "RMS", colors,
                     [&](int ray, int w, int A, std::string& d, std::string& n, double& wt) {
                         if (radial) {
                             // 0.707107 squared is 0.5, which the doubled weight cancels. An error
                             // of 0.2 with a base weight of 0.1 gives 2 * 0.1 * 0.02 = 0.004, the
                             // same as 0.1 * 0.04.
                             d = text("%s(%d,%d,%d,%d)*0.707107", y, F, ray + 1, w, c);
                             wt = 2.0 * base(ray, w);
                         } else {
                             d = text("%s(%d,%d,%d,%d)-O%d", y, F, ray + 1, w, c, A);
                             wt = base(ray, w) * share(ray);
                         }
                         // difference changes the name alone: members of the full on-axis set
                         // subtract the average as well.
                         n = text(difference ? "_D%s%d" : "_%s%d", y, oprnbr);
                     });
    }

    int chromatic(const point_groups& p)
    {
        const char* f = !r.path_difference && !lens.afo ? "CHR" : "DMD";
        const bool radial = p.set_kind == errgen_set::radial;
        // One pass over the rays is enough, because the definition fixes wavelength 1 and does not
        // refer to the average.
        return group(p, text("_%save%d", f, p.field), text("%srms%d", f, p.field), "RMS", 1,
                     [&](int ray, int, int, std::string& d, std::string& n, double& wt) {
                         d = text("%s(%d,%d,1,%d)", f, p.field, ray + 1, p.configuration);
                         n = text("_%s%d", f, oprnbr);
                         // Relative to the main groups, the chromatic ones are scaled by
                         // color_factor and take the weight of the first wavelength.
                         wt = p.weight * ray_weight(ray) * wavelengths[0].weight * r.color_factor *
                              (radial ? 1.0 : share(ray));
                     });
    }

    // The field points that get operands, with their ray sets.
    bool point(int k, point_groups& p) const
    {
        const field_point_record& fp = field_point_table[k];
        // A point with configuration 0 is treated as belonging to configuration 1.
        const int c = fp.configuration == 0 ? 1 : fp.configuration;
        if (c > r.configurations || errgen_configuration_skipped(c, r.configurations)) return false;
        // Under method 4 the grid is recorded as the off-axis set for all points, so an axial
        // point must go that way too.
        const bool axis = fp.fby == 0.0 && fp.fbx == 0.0 && r.pupil_method != 4;
        p.field = k + 1;
        p.configuration = c;
        p.weight = fp.weight * errgen_configuration_weight(c, r.configurations);
        p.on_axis_symmetric = axis && plane;
        p.on_axis_full = axis && !plane;
        if (axis) {
            p.first_ray = sets.on_axis_first;
            p.ray_count = sets.on_axis_count;
            p.set_kind = sets.on_axis_kind;
        } else {
            p.first_ray = sets.off_axis_first;
            p.ray_count = sets.off_axis_count;
            p.set_kind = sets.off_axis_kind;
        }
        // A set that was not made keeps first ray -1, and the point is then passed over without an
        // error.
        return p.first_ray >= 0;
    }
};

// Closes the operand block on the way out of a failed step and hands the original result on.
int close_with(int result)
{
    opt_data_changed(opt_close_code::operands, 0);
    return result;
}

// The full-field point (fby 1) that the distortion and edge bounds use; its 1-based number.
int append_full_field_point(int* number)
{
    // Needs the ray-set block open, and closes it on failure, so the caller can return at once.
    const int e = errgen_append_field_point(1.0, 1.0, 0, 0);
    if (e != 0) return errgen_close_with_message(opt_close_code::ray_sets, e);
    *number = fptmax;
    return 0;
}

}  // namespace

// The operand block and the ray-set block are opened in turn: the bounds need extra rays and a
// field point, which are entered and closed before their operands are written. The closing calls
// on the error paths must match the block open at that moment.
int generate_error_operands(const error_function_request& r, const errgen_ray_sets& sets)
{
    int e = open_operand_block();
    if (e != 0) return e;
    generation g{r,
                 sets,
                 r.color_mode == 1 ? lens.numw : 1,
                 lens.afo ? "XA" : "X",
                 lens.afo ? "YA" : "Y",
                 sets.plane_symmetry};
    // The full-field point for the bounds is appended after these loops, so it gets no error
    // groups of its own.
    for (int k = sets.first_field; k < fptmax; k++) {
        point_groups p{};
        if (!g.point(k, p)) continue;
        e = g.transverse_and_path(p);
        if (e != 0) return close_with(e);
    }
    // A second pass puts the chromatic groups after the main groups of all points instead of
    // mixing them in.
    if (r.color_mode == 2)
        for (int k = sets.first_field; k < fptmax; k++) {
            point_groups p{};
            if (!g.point(k, p)) continue;
            e = g.chromatic(p);
            if (e != 0) return close_with(e);
        }
    opt_data_changed(opt_close_code::operands, 0);
    int full_field = 0;
    if (r.distortion) {
        e = errgen_ray_block_open();
        if (e != 0) return e;
        if ((e = append_full_field_point(&full_field)) != 0) return e;
        if ((e = errgen_append_ray(0.0, 0.0, 1.0, 1)) != 0)
            return errgen_close_with_message(opt_close_code::ray_sets, e);
        // Right after an append, the ray count equals the 1-based number of the new ray.
        const int ray = raymax;
        opt_data_changed(opt_close_code::ray_sets, 0);
        if ((e = open_operand_block()) != 0) return e;
        // The limit is given in percent and compared as a fraction: 1.0 becomes the bounds 0.01
        // and -0.01.
        const std::string high = format_real(r.distortion_limit * 0.01, 2, 0);
        const std::string low = format_real(r.distortion_limit * -0.01, 2, 0);
        for (int c = 1; c <= r.configurations; c++) {
            if (errgen_configuration_skipped(c, r.configurations)) continue;
            const double bound = errgen_configuration_weight(c, r.configurations) * opbw();
            const std::string suffix = c == 1 ? "" : std::to_string(c);
            // Filled by the first add of the chain below. The || operators run left to right and
            // stop at the first failure, so the two bounds are written with a valid number. The
            // measured value has weight 0 and the bounds carry the weight.
            int dist = 0;
            if ((e = add(text("DIST(%d,%d,1,%d)", full_field, ray, c), 0.0, "Dist" + suffix,
                         &dist)) ||
                (e = add(text("%s>O%d", high.c_str(), dist), bound, "_DistMax" + suffix)) ||
                (e = add(text("%s<O%d", low.c_str(), dist), bound, "_DistMin" + suffix)))
                return close_with(e);
        }
        opt_data_changed(opt_close_code::operands, 0);
    }
    if (r.edge_thickness) {
        if ((e = errgen_ray_block_open()) != 0) return e;
        // Field point numbers start at 1, so 0 means that the distortion step added none.
        // Otherwise its point is used again.
        if (!full_field && (e = append_full_field_point(&full_field)) != 0) return e;
        const bool plane = sets.plane_symmetry;
        // The order matters: the first two rim points lie on the y axis and are the ones used with
        // plane symmetry, where the two on the x axis are left out.
        struct edge {
            double fy, fx;
            const char* name;
            int ray;
        } edges[4] = {{-1, 0, "_TEth%d", 0},
                      {1, 0, "_BEth%d", 0},
                      {0, -1, "_REth%d", 0},
                      {0, 1, "_LEth%d", 0}};
        const int count = plane ? 2 : 4;
        for (int k = 0; k < count; k++) {
            if ((e = errgen_append_ray(edges[k].fy, edges[k].fx, 1.0, 0)) != 0)
                return errgen_close_with_message(opt_close_code::ray_sets, e);
            edges[k].ray = raymax;
        }
        opt_data_changed(opt_close_code::ray_sets, 0);
        if ((e = open_operand_block()) != 0) return e;
        const std::string limit = format_real(r.edge_minimum, 2, 0);
        for (int c = 1; c <= r.configurations; c++) {
            if (errgen_configuration_skipped(c, r.configurations)) continue;
            const double bound = errgen_configuration_weight(c, r.configurations) * opbw();
            // The number of surfaces can differ between configurations. The loop starts at surface
            // 2 and names the bound after the surface before it, so s = 2 gives "_TEth1". With
            // image surface 7 there are 6 bounds per rim point: 12 with plane symmetry, 24
            // without.
            const int last = image_surface_of(c);
            for (int k = 0; k < count; k++)
                for (int s = 2; s <= last; s++)
                    if ((e = add(text("%s<PL(%d,%d,1,%d,%d)", limit.c_str(), full_field,
                                      edges[k].ray, s, c),
                                 bound, text(edges[k].name, s - 1))) != 0)
                        return close_with(e);
        }
        opt_data_changed(opt_close_code::operands, 0);
    }
    return 0;
}
