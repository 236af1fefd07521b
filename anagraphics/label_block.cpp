// The analysis heading and its plot area.
#include "anagraphics/label_block.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "anagraphics/plot_helpers.h"
#include "anagraphics/windows/ray_analysis.h"
#include "anagraphics/report/report_frame.h"
#include "analysis/spot_data.h"
#include "analysis/spot_points.h"
#include "lens/lens_data.h"
#include "lens/surface_record.h"
#include "output/graphics_context.h"
#include "raytrace/image_eval.h"
#include "raytrace/ray_record.h"
#include "runtime/command_args.h"
#include "runtime/dispatch.h"
#include "runtime/flags.h"
#include "runtime/messages.h"
#include "runtime/preferences.h"
#include "runtime/text_output.h"
#include "messages/analysis_windows.h"
#include "defs/analysis_windows.h"

namespace {

constexpr double tiny = 1e-40;

enum class group { spread, spot, wavefront, other };

group group_of(int command)
{
    switch (command) {
    case cmd::plot_spread_function:
    case cmd::spread_function_picture:
    case cmd::plot_psf_waterfall:
    case cmd::psf_map: return group::spread;
    case cmd::plot_spot_diagram: return group::spot;
    case cmd::plot_wavefront:
    case cmd::wavefront_picture: return group::wavefront;
    default: return group::other;
    }
}

const image_frame_record* active_frame() { return lens.afo ? nullptr : spot_applied_frame(); }

void image_point(double* x, double* y)
{
    const image_frame_record* f = active_frame();
    *x = f ? f->origin[0] : reference_ray.x;
    *y = f ? f->origin[1] : reference_ray.y;
}

std::string num(double v, int digits)
{
    return plot_number(std::fabs(v) < 1e-10 ? 0.0 : v, digits);
}

void at(double x, double y, int align)
{
    gr_move(x, y);
    gr_text_style(align, 0);
}

std::string unit_text() { return report_unit_name(); }

// Raw second moments about the reference ray from the central ones.
struct spot_raw_moments {
    double yy, yky, kyky, xx, xkx, kxkx;
};

spot_raw_moments raw_moments()
{
    const spot_moments& m = spot.moments;
    return {m.var_y + m.mean_y * m.mean_y,     m.cov_y_ys + m.mean_y * m.mean_ys,
            m.var_ys + m.mean_ys * m.mean_ys,  m.var_x + m.mean_x * m.mean_x,
            m.cov_x_xs + m.mean_x * m.mean_xs, m.var_xs + m.mean_xs * m.mean_xs};
}

// The centre of the margin texts beside the plot area.
constexpr double side_x = 1.525;

// A heading text takes this part of its cell's width: a little space stays at each side.
constexpr double cell_share = 0.9;
// Where the heading strip holds one line, and where two.
constexpr double strip_middle = 0.95, strip_upper = 0.96, strip_lower = 0.905;

// The height (as gr_text_size takes it) at which `text` is at most `room` world units wide:
// `height` (0: the height in force), lowered in proportion where it would be wider; a tenth
// is the least (a height that would round to 0 would be the default one).
double fitted_height(const std::string& text, double room, double height)
{
    if (height > 0) gr_text_size(height, 0, 0);
    const double in_force = graphics.text.height / 10.0;
    const double width = gr_text_world_width(text.c_str());
    return width > room && room > 0 ? std::max(in_force * room / width, 0.1) : in_force;
}

// Draws one line centred at (x, y); returns how low it reaches.
double centred_text(double x, double y, double height, const std::string& text)
{
    at(x, y, 4);
    gr_text_size(height, 0, 0);
    const double bottom = y - gr_text_world_height() / 2;
    gr_print_formatted("%s", text.c_str());
    return bottom;
}

// Draws message `number` centred at (x, y), at the height in force or lower where it would be
// wider than `room` world units.
template <class... A>
void fitted_message(double x, double y, double room, int number, const A&... a)
{
    const std::string text = message_string(number, a...);
    centred_text(x, y, fitted_height(text, room, 0), text);
}

// The width a margin text centred at side_x may take: clear of the plot frame at `frame`,
// and inside the world window's edge where that lies beyond the text's centre (a window much
// taller than wide leaves no margin, and the text then only keeps clear of the frame).
double margin_room(double frame)
{
    view_record world;
    gr_window(2, 2, &world);
    const double edge = std::min(std::fabs(world.x0), std::fabs(world.x1));
    double room = 2 * (side_x - frame);
    if (edge > side_x) room = std::min(room, 2 * (edge - side_x));
    return 0.96 * room;
}

}  // namespace

double frame_dz(double dz)
{
    const image_frame_record* f = active_frame();
    return f && f->form != 0 ? dz * f->matrix[8] : dz;
}

double heading_dz(double dz)
{
    const image_frame_record* f = active_frame();
    return f && f->form != 0 && std::fabs(f->matrix[8]) > 1e-40 ? dz / f->matrix[8] : dz;
}

wavefront_statistics wavefront_stats(int w, double dz, double* dy, double* dx)
{
    wavefront_statistics out;
    if (w < 0 || w >= spot.wavelength_capacity || !spot.rays) return out;
    // the focus shift along the evaluation frame's axis, where the rays were traced
    dz = frame_dz(dz);
    const ray_record& ref = reference_ray;
    // the wavelength's rays follow those of the lower wavelengths; a half pupil counts twice
    const int c = spot.rays_per_wavelength[w];
    const int first = spot_block_start(w);
    const double N = spot.symmetric ? 2.0 * c : c;
    const double* index = lens.imsnbr >= 1 ? surfaces[lens.imsnbr - 1].rn : nullptr;
    const double ni = index ? index[w] : 1.0;
    // with the reference sphere the shift moves the sphere's centre along the reference ray
    // (the shifts shown change with it), and q and C give the sphere's tilt and its change of
    // curvature; a ray square to the axis keeps the plain formulas
    const bool sphere = lens.wrsp && !lens.afo && std::fabs(ref.m) > tiny;
    double q = 0, C = 0;
    if (sphere) {
        *dx -= ref.k / ref.m * dz;
        *dy -= ref.l / ref.m * dz;
        const double R = ref.ref_radius;
        const double s = dz / ref.m + R;
        q = std::fabs(s) > tiny ? 1.0 / s : s;
        if (std::fabs(R) > tiny) C = (1.0 / R - q) * ni * 0.5;
    }
    double sum = 0, sum2 = 0, lo = 1e20, hi = -1e20;
    auto add = [&](double v) {
        sum += v, sum2 += v * v;
        lo = std::min(lo, v), hi = std::max(hi, v);
    };
    // each ray's OPD with the tilt and focus terms of the shifts; the part odd in x (tilt)
    // changes its sign for the mirrored ray of a half pupil
    for (int i = first; i < first + c; ++i) {
        const spot_ray_record& r = spot.rays[i];
        double base, tilt;
        if (lens.afo) {
            base = ni * r.sphere_y * *dy + r.opd;
            tilt = ni * r.sphere_x;
        } else if (!sphere) {
            base = (*dy * r.opd_dy + dz * r.opd_dz) * ni + r.opd;
            tilt = ni * r.opd_dx;
        } else {
            base = q * r.sphere_y * ni * *dy + r.opd;
            if (std::fabs(C) > tiny)
                base += C * (r.sphere_x * r.sphere_x + r.sphere_y * r.sphere_y +
                             r.sphere_z * r.sphere_z);
            tilt = q * r.sphere_x * ni;
        }
        add(tilt * *dx + base);
        if (spot.symmetric) add(base - tilt * *dx);
    }
    if (N < 1) return out;
    // in waves of the wavelength when the OPD is asked in waves, else in lens units
    const double lambda = wavelengths ? wavelengths[w].wavelength : 0.58756;
    const double s = lens.opdw && lambda > 0 ? lens.uni * 1000.0 / lambda : 1.0;
    const double var = (sum2 - sum * sum / N) / N;
    out.rms = var > 0 ? s * std::sqrt(var) : 0.0;
    out.peak_to_valley = (hi - lo) * s;
    return out;
}

void analysis_label_block(double dz, double dy, double dx, double value, int n)
{
    const int command = dispatcher.current_command;
    const group g = group_of(command);
    const int max_w = preference_int(PREF_MAX_WAVELENGTHS);
    const bool labels = graphics_pref_on("Graphics_labels");
    if (graphics_pref_on("Graphics_autoclear")) gr_begin(1);
    // the label number: the wavelength the picture is of, or one past the last for all of them
    int L = 0;
    wavefront_statistics stats;
    if (g == group::spread) {
        if (command == cmd::plot_spread_function || command == cmd::spread_function_picture) {
            const int a = dispatcher.arg_count > 2 ? arg_integer(2) : 0;
            L = n < max_w ? (a != 0 ? a : spot.reference_wavelength + 1) : max_w + 1;
        } else {
            L = n < max_w ? n + 1 : max_w + 1;
        }
    } else if (g == group::wavefront) {
        // n counts from 200 for the pictures of the wavefront surface (not its map)
        L = n < 200 ? n + 1 : n - 199;
        // the statistics may shift dx and dy to the reference sphere, which the heading shows
        if (labels) stats = wavefront_stats(n < 200 ? n : n - 200, dz, &dy, &dx);
    }
    if (labels) {
        // the heading strip on the unit square: a rule under it and three cells, the first
        // half as wide as the strip, the others a quarter each
        view_record unit{0, 1, 0, 1, 0};
        gr_window(1, 2, &unit);
        gr_end_picture();
        gr_move(0, 0.88);
        gr_draw(1, 0.88);
        gr_move(0.5, 1);
        gr_draw(0.5, 0.88);
        gr_move(0.75, 1);
        gr_draw(0.75, 0.88);
        // a long title starts smaller, and every text is lowered further to fit its cell
        const std::string T = picture_title();
        const double title_height = T.size() > 32 ? 0.7 : 0.0;
        // where the picture's point lies, the distance the third cell shows
        double px = 0, py = 0;
        image_point(&px, &py);
        const ray_record& ref = reference_ray;
        switch (g) {
        case group::spread:
            px += dx, py += dy;
            if (L < max_w + 1)
                heading_cell_message(0, 0.5, title_height, msg_spread_title, T.c_str(), L);
            else heading_cell_message(0, 0.5, title_height, msg_spread_title_all, T.c_str());
            break;
        case group::spot: {
            if (n < 0) {
                px = py = 0;
            } else {
                // the point at the focus shift: along the reference ray (argument 0 = 1) or
                // the spot's centroid; a ray square to the axis has no slope to follow
                const double z = frame_dz(dz);
                const bool flat = std::fabs(ref.m) < tiny;
                const double tk = flat ? 0 : ref.k / ref.m, tl = flat ? 0 : ref.l / ref.m;
                if (dispatcher.arg_count > 0 && arg_integer(0) == 1) {
                    px += z * tk, py += z * tl;
                } else {
                    const spot_moments& m = spot.moments;
                    px += m.mean_x + (tk + m.mean_xs) * z;
                    py += m.mean_y + (tl + m.mean_ys) * z;
                }
            }
            heading_cell_message(0, 0.5, title_height, msg_spot_title, T.c_str());
            break;
        }
        case group::wavefront:
            if (n >= 200) px += dx, py += dy;
            heading_cell_message(0, 0.5, title_height,
                                 n < 200 ? msg_wavefront_title : msg_wavefront_title_2, T.c_str(),
                                 L);
            break;
        default: break;
        }
        const std::string fby = num(ref.fby, 5), fbx = num(ref.fbx, 5), z = num(dz, 6);
        heading_cell_message(0.5, 0.75, 0, msg_field_focus, fby.c_str(), fbx.c_str(), z.c_str());
        // the third cell: the image point, and for most kinds a second line under it with the
        // picture's own value (the two would overlap on one line)
        const bool second_line = g == group::spread || g == group::spot || g == group::wavefront;
        const double upper = second_line ? strip_upper : strip_middle, lower = strip_lower;
        const std::string d = num(std::sqrt(px * px + py * py), 7);
        heading_line_message(0.75, 1, upper, 0, msg_map_image_point, d.c_str());
        const std::string v = num(value, 6);
        switch (g) {
        case group::spread: heading_line_message(0.75, 1, lower, 0, msg_map_size, v.c_str()); break;
        case group::spot:
            // the wavelengths' legend when the colours stand for them, else the unit
            if (dispatcher.arg_count > 1 && arg_integer(1) != 0) {
                const std::string legend = wavelength_legend(std::max(lens.numw, 1));
                heading_line_message(0.75, 1, lower, 0, msg_page_text, legend.c_str());
            } else if (lens.afo) {
                heading_line_message(0.75, 1, lower, 0, msg_unit, "radians");
            } else if (const std::string u = unit_text(); !u.empty()) {
                heading_line_message(0.75, 1, lower, 0, msg_unit, u.c_str());
            } else {
                // a unit without a name shows its length in millimetres
                const std::string uv = num(lens.uni, 6);
                heading_line_message(0.75, 1, lower, 0, msg_unit_value, uv.c_str());
            }
            break;
        case group::wavefront:
            if (n >= 200) {
                heading_line_message(0.75, 1, lower, 0, msg_wavefront_value_2, v.c_str());
            } else {
                heading_line_message(0.75, 1, lower, 0, msg_wavefront_value, v.c_str());
                // the map's reference shifts under the strip at the left, its peak-to-valley
                // and RMS at the right; each pair runs on as one line
                at(0, 0.88, 23);
                gr_print_message(msg_shift_x, num(dx, 7).c_str());
                gr_text_style(23, 0);
                gr_print_message(msg_shift_y, num(dy, 7).c_str());
                at(1, 0.88, 29);
                gr_print_message(msg_head_pv, num(stats.peak_to_valley, 7).c_str());
                gr_text_style(29, 0);
                gr_print_message(msg_head_rms, num(stats.rms, 7).c_str());
            }
            break;
        default: break;
        }
    }
    // the plot area below the strip, square for the pictures of a spot or a surface
    const bool square = g == group::spot || (g == group::wavefront && n >= 200);
    set_aspect_world_window(-1.2, 1.2, -1.1, 1.4, square ? 1 : 0);
    // a frame round the plot area, except for the curve pictures that draw their own axes
    const double h = g == group::wavefront ? 1.075 : 1.0;
    if (graphics_pref_on("Graphics_axes") && g != group::spread &&
        !(g == group::wavefront && n < 200)) {
        gr_move(-h, -h);
        gr_draw(-h, h);
        gr_draw(h, h);
        gr_draw(h, -h);
        gr_draw(-h, -h);
    }
    if (labels && !(g == group::wavefront && n < 200)) {
        // notes go between the strip and the frame's top, left of its right edge
        view_record world;
        gr_window(2, 2, &world);
        const double top = (h - world.y0) / (world.y1 - world.y0),
                     right = (h - world.x0) / (world.x1 - world.x0);
        // (the spread pictures draw no frame and stay below it)
        const double x1 = g == group::spread ? 0.99 : std::min(right, 0.99);
        if (0.874 - top > 0.02) gr_note_room(0.01, x1, top + 0.006, 0.874);
    }
    if (g == group::spot) {
        set_aspect_world_window(-1.2, 1.2, -1.1, 1.4, 1);
        if (labels) {
            // the scale at the frame's right corners, the spot's sizes in the margins beside it
            const double s = graphics_pref("Graphics_current_scale");
            at(1, 1, 22);
            gr_print_message(msg_map_extent, num(s, 6).c_str());
            at(1, -1, 22);
            gr_print_message(msg_map_extent, num(-s, 6).c_str());
            // RMS radii about the reference ray at the focus shift, from the raw moments
            const spot_raw_moments r = raw_moments();
            const double z = frame_dz(dz);
            double vy = lens.afo ? r.kyky : r.yy + 2 * z * r.yky + z * z * r.kyky;
            double vx = lens.afo ? r.kxkx : r.xx + 2 * z * r.xkx + z * z * r.kxkx;
            vy = std::max(vy, 0.0), vx = std::max(vx, 0.0);
            const double sy = std::sqrt(vy), sx = std::sqrt(vx), sr = std::sqrt(vx + vy);
            const int w =
                std::clamp(spot.reference_wavelength, 0, std::max(spot.wavelength_capacity - 1, 0));
            const double airy = spot.airy_radius ? spot.airy_radius[w] : 0.0;
            const double room = margin_room(h);
            fitted_message(-side_x, 0.45, room, msg_rms_radius, num(sr, 7).c_str());
            fitted_message(-side_x, -0.25, room, msg_airy_radius, num(airy, 7).c_str());
            fitted_message(side_x, 0.45, room, msg_rms_y, num(sy, 7).c_str());
            fitted_message(side_x, -0.25, room, msg_rms_x, num(sx, 7).c_str());
        }
    }
    if (g == group::wavefront && n >= 200) {
        set_aspect_world_window(-1.2, 1.2, -1.1, 1.4, 1);
        if (labels) {
            const double room = margin_room(h);
            fitted_message(-side_x, 0.3, room, msg_pv, num(stats.peak_to_valley, 7).c_str());
            fitted_message(-side_x, -0.25, room, msg_rms, num(stats.rms, 7).c_str());
        }
    }
}

void heading_line(double x0, double x1, double y, double height, const std::string& text)
{
    centred_text((x0 + x1) / 2, y, fitted_height(text, cell_share * (x1 - x0), height), text);
}

void heading_note_room(double x0, double x1, double text_bottom)
{
    constexpr double gap = 0.006;
    if (text_bottom - 0.88 > 0.03)
        gr_note_room(x0 + 0.01, x1 - 0.01, 0.88 + gap, text_bottom - gap);
}

double heading_cell(double x0, double x1, double height, const std::string& text)
{
    const double room = cell_share * (x1 - x0);
    if (height > 0) gr_text_size(height, 0, 0);
    const double full = graphics.text.height / 10.0;
    const double one = fitted_height(text, room, full);
    // the break: of those that keep nine tenths of the most height, one after a title's dash, else
    // one that does not part a value from its name, else the one that leaves the wider line
    // narrowest; never one that starts the second line with a dash
    struct candidate {
        std::size_t cut;
        double height, width;
        int rank;  // 0 after a dash, 1 before a word, 2 before a value
    };
    std::vector<candidate> cuts;
    for (std::size_t k = text.find(' '); k != std::string::npos; k = text.find(' ', k + 1)) {
        const std::string a = text.substr(0, k), b = text.substr(k + 1);
        if (a.find_first_not_of(' ') == std::string::npos || b.empty() || b[0] == ' ' ||
            b[0] == '-')
            continue;
        gr_text_size(full, 0, 0);
        const double w = std::max(gr_text_world_width(a.c_str()), gr_text_world_width(b.c_str()));
        const double h = w > room ? std::max(full * room / w, 0.1) : full;
        const bool value = std::isdigit(static_cast<unsigned char>(b[0])) || b[0] == '+';
        cuts.push_back({k, h, w, a.back() == '-' ? 0 : value ? 2 : 1});
    }
    double best = 0;
    for (const candidate& c : cuts) best = std::max(best, c.height);
    std::size_t cut = std::string::npos;
    double two = 0, widest = 0;
    int rank = 3;
    for (const candidate& c : cuts) {
        if (c.height < 0.9 * best) continue;
        if (c.rank < rank || (c.rank == rank && c.width < widest))
            cut = c.cut, two = c.height, widest = c.width, rank = c.rank;
    }
    if (one >= 0.8 * full || cut == std::string::npos || two <= one)
        return centred_text((x0 + x1) / 2, strip_middle, one, text);
    centred_text((x0 + x1) / 2, strip_upper, two, text.substr(0, cut));
    return centred_text((x0 + x1) / 2, strip_lower, two, text.substr(cut + 1));
}

std::vector<std::string> notice_lines(const std::string& text, std::size_t width)
{
    std::vector<std::string> lines;
    std::string rest = text;
    while (rest.size() > width) {
        // after the colon that ends the finding when it comes early enough, else at the last
        // blank that keeps the line within the width
        std::size_t cut = rest.find(": ");
        if (cut != std::string::npos && cut + 1 <= width) ++cut;
        else cut = rest.rfind(' ', width);
        if (cut == std::string::npos || cut == 0) break;
        lines.push_back(rest.substr(0, cut));
        rest.erase(0, rest.find_first_not_of(' ', cut));
    }
    if (!rest.empty()) lines.push_back(rest);
    return lines;
}

void picture_sampling_notice(const std::string& text)
{
    if (text.empty()) return;
    gr_window_note(text.c_str());
    // the text window hears of it also when the picture is drawn again for a window (after an
    // open, or on gr_regenerate): a picture's notice is never only on the picture
    const bool replaying = flag_test(flag::output_suppressed);
    flag_clear(flag::output_suppressed);
    for (const std::string& line : notice_lines(text, notice_line_width)) {
        print_text(line.c_str());
        print_newline();
    }
    if (replaying) flag_set(flag::output_suppressed);
}
