/*
 * Finds the pupil coordinates that send a ray through a wanted point of the stop, and prepares
 * what later evaluations need from the reference ray. A stored request goes from
 * retrace_stored_ray to aim_ray, which aims reference_ray, retries with the wide-angle start if
 * that fails, then fills the pupil maps, the image frame and, in the pupil-bounds mode, the
 * unvignetted pupil of the wavelengths. The searches work by changing lens, surfaces and
 * reference_ray for a while and putting the lens data back, so no other trace of the same lens may
 * run meanwhile. The bounds search comes last because it starts from the aimed reference ray.
 */
#include "raytrace/evaluation/aiming.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "lens/surface_record.h"
#include "lens/command_echo.h"
#include "lens/global_table.h"
#include "raytrace/aiming_scale.h"
#include "raytrace/geometry/global_coords.h"
#include "numeric/rotation.h"
#include "raytrace/image_eval.h"
#include "raytrace/ray_record.h"
#include "raytrace/ray_start.h"
#include "raytrace/surface_step.h"
#include "raytrace/surface_trace.h"
#include "raytrace/surfaces/interferogram_surface.h"
#include "raytrace/trace_drivers.h"
#include "raytrace/trace_state.h"
#include "runtime/dispatch.h"
#include "runtime/flags.h"
#include "messages/raytrace.h"

// The request retrace_stored_ray reads: the object point, the wanted point on the stop as
// fractions of its aperture, and a field point counted from 1 that is used when trr_fds is 1.
double trr_fbx = 0, trr_fby = 0, trr_fbz = 0, trr_fxrf = 0, trr_fyrf = 0;
int32_t trr_fds = 0, trr_fpt = 1;

void reference_request_bind_globals()
{
    // These variables have static storage, so the addresses handed to the table stay valid until
    // the program ends.
    globaldata_set_address(gv_trr_fbx, &trr_fbx);
    globaldata_set_address(gv_trr_fby, &trr_fby);
    globaldata_set_address(gv_trr_fbz, &trr_fbz);
    globaldata_set_address(gv_trr_fxrf, &trr_fxrf);
    globaldata_set_address(gv_trr_fyrf, &trr_fyrf);
    globaldata_set_address(gv_trr_fds, &trr_fds);
    globaldata_set_address(gv_trr_fpt, &trr_fpt);
}
// Counted from 0; -1 means that the request names no field point.
int32_t current_rayset_field_point = -1;

namespace {

constexpr double infinite_object = 1e8;

// The lens traced only up to the stop, with the stop's thickness 0, for the length of one
// aiming; put back on every path by the destructor.
struct stop_as_image {
    int saved_imsnbr;
    double saved_th;
    int stop;
    // rfs must index an existing surface; both users check 1 <= rfs <= lens.imsnbr first. While
    // the object lives, lens.imsnbr is the stop, so a trace to the real image has to wait until
    // its scope has ended.
    explicit stop_as_image(int rfs)
        : saved_imsnbr(lens.imsnbr), saved_th(surfaces[rfs].th), stop(rfs)
    {
        lens.imsnbr = rfs;
        surfaces[rfs].th = 0.0;
    }
    ~stop_as_image()
    {
        surfaces[stop].th = saved_th;
        lens.imsnbr = saved_imsnbr;
    }
    stop_as_image(const stop_as_image&) = delete;
    stop_as_image& operator=(const stop_as_image&) = delete;
};

const surface_record* stop_or_member(const ray_record* ray)
{
    // For a ray standing at a group, the member number counts on from the surface of the ray: sfc
    // 4 with member 2 gives surface 6.
    const int n = ray->grp_member >= 1 ? ray->sfc + ray->grp_member : lens.rfs;
    return &surfaces[n];
}

bool image_afocal() { return lens.afo != 0; }

// Newton corrections of the pupil coordinates until the ray meets (tx, ty) on the stop; the
// trace must end at the stop. Returns the number of corrections made.
int newton_on_stop(ray_record* ray, double tx, double ty, const ray_record* ref,
                   bool refract_when_done)
{
    int n = 0;
    for (;;) {
        trace_ray_to_image(ray);
        if (ray->err != 0) break;
        // A two-by-two Newton step. As used here, dx and dz are the changes of x with fx and fy,
        // and dy and dxt those of y. With dx = dxt = 10, dy = dz = 0 and an x error of 1, det is
        // 100 and fx grows by 10 / 100 = 0.1.
        const double ex = tx - ray->x, ey = ty - ray->y;
        if (std::fabs(ex) < 1e-8 && std::fabs(ey) < 1e-8) {
            if (refract_when_done && ref) refract_at_surface(stop_or_member(ray), ray);
            break;
        }
        const double det = ray->dx * ray->dxt - ray->dz * ray->dy;
        // A singular matrix gives no usable correction, so the pupil point stays as last traced.
        if (std::fabs(det) < 1e-40) break;
        ++n;
        ray->fy += (ey * ray->dx - ex * ray->dy) / det;
        ray->fx += (ex * ray->dxt - ey * ray->dz) / det;
        // The 31st correction is not traced any more; both callers take a count of 31 as a failed
        // aim.
        if (n >= 31) break;
    }
    return n;
}

// aim_ray with raim temporarily 1 (no mapping through the bounds being searched).
struct raim_override {
    int32_t saved;
    explicit raim_override(int v) : saved(lens.raim) { lens.raim = v; }
    ~raim_override() { lens.raim = saved; }
    raim_override(const raim_override&) = delete;
    raim_override& operator=(const raim_override&) = delete;
};

// The surfaces a sequential ray visits when it follows the skip links.
std::vector<uint8_t> visited_surfaces()
{
    std::vector<uint8_t> seen(static_cast<size_t>(lens.imsnbr) + 1, 0);
    for (int i = 0; i <= lens.imsnbr;) {
        seen[i] = 1;
        // Only links that lead forward are followed, so the walk always advances and ends. A link
        // to 5 on surface 2 marks 2 and then 5, leaving 3 and 4 unmarked.
        const int next = surfaces[i].skp;
        i = (next > i) ? next : i + 1;
    }
    return seen;
}

// Angle of the tilted aperture frame at each limiting surface, from two neighbouring rays.
std::vector<double> aperture_tilt_table()
{
    const int last = lens.imsnbr;
    bool decentred = false;
    for (int s = 1; s < last; ++s) decentred |= surfaces[s].decenter != nullptr;
    // An empty table tells the caller that no surface before the image is decentred, so no target
    // has to be turned.
    if (!decentred) return {};
    std::vector<double> table(static_cast<size_t>(last) + 1, 0.0);
    compute_global_coordinates(-1);
    raim_override one(1);
    ray_record a = reference_ray, b = reference_ray;
    a.mode = b.mode = trace_mode::auxiliary;
    a.fx = reference_ray.fx_eff;
    a.fy = reference_ray.fy_eff;
    b.fx = reference_ray.fx_eff;
    // The second ray differs by a small step in pupil y, so the offset between the two rays at a
    // surface shows which way the pupil's y axis points there. atan2(dx, dy) measures that angle
    // from the surface's y axis: equal offsets in x and y give 45 degrees.
    b.fy = reference_ray.fy_eff + 1e-6;
    start_ray_at_object(&a, nullptr);
    start_ray_at_object(&b, nullptr);
    if (a.err != 0) return table;
    while (b.err == 0 && a.sfc < last - 1) {
        trace_to_next_surface(&a, nullptr);
        trace_to_next_surface(&b, nullptr);
        if (a.err != 0) break;
        // Without two comparable rays on the same surface the entry stays 0, which the caller
        // reads as not turned.
        if (b.err != 0 || a.sfc != b.sfc || a.channel != 0 || b.channel != 0 || a.in_group ||
            b.in_group)
            continue;
        const surface_record& s = surfaces[a.sfc];
        if (!(s.apchk || a.sfc == lens.rfs) || !s.frame_rotated) continue;
        const double dx = b.x - a.x, dy = b.y - a.y;
        table[a.sfc] =
            (std::fabs(dx) <= 1e-40 || std::fabs(dy) <= 1e-40) ? 0.0 : std::atan2(dx, dy);
    }
    return table;
}

// Five numbers per wavelength: low x, high x, low y, high y, and the area of that rectangle
// relative to the one found at the stop. reference_ray.pupil_bounds points into this storage, so
// the pointer has to be set again whenever the vector may have grown.
std::vector<double> pupil_bounds_table;

// The unvignetted pupil of every wavelength (aiming mode 2): four rays aimed at the ends of the
// two diameters of every limiting surface. 0, or -3194 with every row the full pupil.
int pupil_bounds_search()
{
    // For each wavelength, the limiting surfaces are made the stop in turn, so aim_ray_at_stop
    // returns the pupil coordinates that reach their edges. The range common to these surfaces is
    // the unvignetted pupil.
    ray_record& ref = reference_ray;
    const int rows = std::max({max_wavelengths(), lens.numw, 1});
    if (pupil_bounds_table.size() < static_cast<size_t>(rows) * 5)
        pupil_bounds_table.assign(static_cast<size_t>(rows) * 5, 0.0);
    ref.pupil_bounds = pupil_bounds_table.data();
    double* table = ref.pupil_bounds;
    // The traces below can overwrite the field-independent pupil differentials of the reference
    // ray, so both are kept and put back at the end.
    const ray_differential kept_fx = ray_differentials[diff_fx],
                           kept_fy = ray_differentials[diff_fy];
    const int kept_rfs = lens.rfs;
    const double old_fx_eff = ref.fx_eff, old_fy_eff = ref.fy_eff;
    const std::vector<double> tilt = aperture_tilt_table();
    const std::vector<uint8_t> visited = visited_surfaces();
    bool failed = lens.imsnbr < 2;
    for (int w = 0; w < lens.numw && !failed; ++w) {
        double cfx = ref.fx_eff, cfy = ref.fy_eff;
        // At another wavelength the same pupil point meets the stop elsewhere, so the central ray
        // is aimed afresh at the requested stop point, with the result of the reference wavelength
        // as first guess.
        if (w != ref.wvn) {
            ray_record c = ref;
            c.wvn = w;
            c.fx = ref.fx_req;
            c.fy = ref.fy_req;
            raim_override one(1);
            aim_ray_at_stop(&c, trace_mode::reference_aimed, ref.fx_eff, ref.fy_eff, 0, nullptr);
            cfx = c.fx;
            cfy = c.fy;
        }
        // The limits start far outside any pupil and are narrowed surface by surface. The four
        // flags record which sides were really limited, since a side still at 1e40 is no bound.
        double XLO = -1e40, YLO = -1e40, XHI = 1e40, YHI = 1e40, stop_area = 0.0;
        bool lim_xlo = false, lim_xhi = false, lim_ylo = false, lim_yhi = false;
        int array_mark = 0;
        for (int s = 1; s < lens.imsnbr; ++s) {
            const surface_record& sr = surfaces[s];
            // Read before the mark is updated: the surface that opens an array with mark 1 is
            // still examined, while those after it are skipped, up to and including the one that
            // carries a different nonzero mark.
            const bool inside_array = array_mark == 1;
            if (sr.array_mark) array_mark = sr.array_mark;
            if (inside_array ||
                (sr.grptype == group_kind::nonsequential && sr.grpcode == group_position::member) ||
                !visited[s])
                continue;
            if (!sr.apchk && s != kept_rfs) continue;
            // The central ray is traced with surface s as the image, which gives its position and
            // derivatives there for the branch check of aim_ray_at_stop. The lens data go back
            // before the aims, because these also follow the ray through the rest of the lens.
            ray_record chief = ref;
            chief.wvn = w;
            chief.mode = trace_mode::reference_aimed;
            chief.fx = cfx;
            chief.fy = cfy;
            {
                raim_override one(1);
                const int saved_imsnbr = lens.imsnbr;
                const double saved_th = surfaces[s].th;
                lens.imsnbr = s;
                surfaces[s].th = 0.0;
                trace_ray_to_image(&chief);
                surfaces[s].th = saved_th;
                lens.imsnbr = saved_imsnbr;
            }
            // From here to the end of the surface loop lens.rfs is not the real stop, which is why
            // the tests in the loop compare with kept_rfs. It is restored before the next
            // wavelength aims its central ray.
            lens.rfs = s;
            double c = 1, d = 0;
            bool rotated = false;
            if (!tilt.empty() && std::fabs(tilt[s]) > 1e-40) {
                c = std::cos(tilt[s]);
                d = std::sin(tilt[s]);
                rotated = true;
            }
            // The order is +y, -y, +x, -x, in fractions of the aperture. A tilt of 30 degrees
            // turns (0, 1) into (0.5, 0.866) and (1, 0) into (0.866, -0.5).
            const double targets[4][2] = {{rotated ? d : 0, rotated ? c : 1},
                                          {rotated ? -d : 0, rotated ? -c : -1},
                                          {rotated ? c : 1, rotated ? -d : 0},
                                          {rotated ? -c : -1, rotated ? d : 0}};
            double guess[4][2] = {{0, 0}, {0, 0}, {0, 0}, {0, 0}};
            // Later wavelengths start from the bounds in row 0, which is complete by then because
            // a failure ends the loop. Target +y, for instance, starts at the middle of the x
            // range and the high y bound.
            if (w != 0) {
                const double mx = (table[0] + table[1]) / 2, my = (table[2] + table[3]) / 2;
                const double g[4][2] = {
                    {mx, table[3]}, {mx, table[2]}, {table[1], my}, {table[0], my}};
                for (int i = 0; i < 4; ++i) {
                    guess[i][0] = g[i][0];
                    guess[i][1] = g[i][1];
                }
            }
            bool ok[4];
            double fx[4], fy[4];
            for (int i = 0; i < 4; ++i) {
                // In a symmetric lens with the object point at fbx = 0, the -x ray mirrors the +x
                // ray, so its aim is saved and fx changes sign.
                if (i == 3 && lens.lensym && ref.fbx == 0.0) {
                    ok[3] = ok[2];
                    fx[3] = -fx[2];
                    fy[3] = fy[2];
                    continue;
                }
                ray_record r = ref;
                r.wvn = w;
                r.fx = targets[i][0];
                r.fy = targets[i][1];
                aim_ray_at_stop(&r, trace_mode::reference_aimed, guess[i][0], guess[i][1], 0,
                                &chief);
                ok[i] = r.err == 0;
                fx[i] = r.fx;
                fy[i] = r.fy;
            }
            double xlo = 1e40, xhi = -1e40, ylo = 1e40, yhi = -1e40;
            for (int i = 0; i < 4; ++i)
                if (ok[i]) {
                    xlo = std::min(xlo, fx[i]);
                    xhi = std::max(xhi, fx[i]);
                    ylo = std::min(ylo, fy[i]);
                    yhi = std::max(yhi, fy[i]);
                }
            const bool flat_y = !(yhi - ylo > 1e-40), flat_x = !(xhi - xlo > 1e-40);
            bool low_y = false, high_y = false, low_x = false, high_x = false;
            // Decides which sides this surface limits. If only the +y ray arrives, it bounds the
            // high side unless it is the lowest ray of a spread that is not flat: at fy = -0.8
            // with the side rays near 0 the surface is seen inverted, and the ray bounds the low
            // side. The other three cases follow the same pattern.
            if (ok[0] && ok[1]) low_y = high_y = true;
            else if (ok[0]) (flat_y || std::fabs(fy[0] - ylo) >= 1e-40 ? high_y : low_y) = true;
            else if (ok[1]) (flat_y || std::fabs(fy[1] - yhi) >= 1e-40 ? low_y : high_y) = true;
            if (ok[2] && ok[3]) low_x = high_x = true;
            else if (ok[2]) (!flat_x && std::fabs(fx[2] - xlo) < 1e-40 ? low_x : high_x) = true;
            else if (ok[3]) (!flat_x && std::fabs(fx[3] - xhi) < 1e-40 ? high_x : low_x) = true;
            // The tightest limit wins: y ranges of -0.9 to 1.0 and -1.0 to 0.7 leave -0.9 to 0.7.
            if (low_x) {
                XLO = std::max(XLO, xlo);
                lim_xlo = true;
            }
            if (high_x) {
                XHI = std::min(XHI, xhi);
                lim_xhi = true;
            }
            if (low_y) {
                YLO = std::max(YLO, ylo);
                lim_ylo = true;
            }
            if (high_y) {
                YHI = std::min(YHI, yhi);
                lim_yhi = true;
            }
            if (s == kept_rfs && ok[0] && ok[1] && ok[2] && ok[3] &&
                std::fabs((xhi - xlo) * (yhi - ylo)) > 1e-40)
                stop_area = (xhi - xlo) * (yhi - ylo);
        }
        lens.rfs = kept_rfs;
        double* row = table + 5 * w;
        // One side without a limit is enough to give up, and all rows then become the full pupil.
        if (!(lim_xlo && lim_xhi && lim_ylo && lim_yhi)) {
            row[0] = -1;
            row[1] = 1;
            row[2] = -1;
            row[3] = 1;
            row[4] = 1.0;
            failed = true;
            break;
        }
        if (XHI < XLO) std::swap(XLO, XHI);
        if (YHI < YLO) std::swap(YLO, YHI);
        double ratio = 1.0;
        // A range 1.6 wide and 1.5 high against a stop rectangle of 2 by 2 gives 2.4 / 4 = 0.6.
        // Without a stop area the ratio stays 1.
        if (stop_area != 0.0)
            ratio = std::min(1.0, std::fabs((XHI - XLO) * (YHI - YLO) / stop_area));
        row[0] = XLO;
        row[1] = XHI;
        row[2] = YLO;
        row[3] = YHI;
        row[4] = ratio;
        // The reference ray's effective point is rewritten so that the bounds become -1 and 1:
        // with bounds -0.9 and 0.7, fy_eff = -0.1 becomes 2 * 0.8 / 1.6 - 1 = 0.
        if (w == ref.wvn) {
            if (YHI - YLO > 1e-40) ref.fy_eff = 2 * (ref.fy_eff - YLO) / (YHI - YLO) - 1;
            if (XHI - XLO > 1e-40) ref.fx_eff = 2 * (ref.fx_eff - XLO) / (XHI - XLO) - 1;
        }
    }
    ray_differentials[diff_fx] = kept_fx;
    ray_differentials[diff_fy] = kept_fy;
    lens.rfs = kept_rfs;
    if (!failed) return 0;
    for (int w = 0; w < rows; ++w) {
        table[5 * w] = -1;
        table[5 * w + 1] = 1;
        table[5 * w + 2] = -1;
        table[5 * w + 3] = 1;
    }
    // The reference wavelength may have been rescaled before a later one failed, so the old
    // effective point is put back to match the full pupil.
    ref.fx_eff = old_fx_eff;
    ref.fy_eff = old_fy_eff;
    return msg_pupil_not_bounded;
}

}  // namespace

double ray_distance_to_axis_point(const ray_record* ray)
{
    // The path length that brings the ray closest to the axis: x = 1, k = -0.1 and y = l = 0 give
    // s = 10, where x is 0. A ray parallel to the axis has no such point and takes the distance to
    // the entrance pupil instead.
    const double kl = ray->k * ray->k + ray->l * ray->l;
    const double s = kl >= 1e-40 ? -(ray->x * ray->k + ray->y * ray->l) / kl
                                 : lens.entrance_pupil_position - ray->z;
    return std::fabs(s) > 9.9e7 ? 9.9e7 : s;
}

void aim_ray_at_stop(ray_record* ray, int mode, double gx, double gy, int force,
                     const ray_record* r)
{
    // On entry fx and fy are the wanted point on the stop as fractions of its aperture; the Newton
    // search replaces them by the pupil coordinates that reach it. On failure err is set and the
    // wanted point is put back. gx and gy are the first guess, and r, when given, is a ray already
    // traced to the stop for comparison.
    const double fx0 = ray->fx, fy0 = ray->fy;
    ray->fx_req = fx0;
    ray->fy_req = fy0;
    ray->mode = static_cast<uint8_t>(mode);
    const int rfs = lens.rfs;
    if (!surfaces || rfs < 1 || rfs > lens.imsnbr) {
        ray->err = msg_ray_aiming_failed;
        return;
    }
    const double ap = surfaces[rfs].ap;
    const double th0 = surfaces[0].th;

    if (lens.warm && rfs >= 2) {
        trace_ray_to_image(ray);
    } else if (lens.tele && std::fabs(th0) < infinite_object && (tracing_reference || force)) {
        ray->fx = ray->fy = 0.0;
        ray->err = 0;
    } else {
        ray->fx = gx;
        ray->fy = gy;
        // A guess away from the centre can lead the search astray, so it gets a second pass from
        // (0, 0); a zero guess has no other start to try.
        const int passes = (std::fabs(gx) > 1e-40 || std::fabs(gy) > 1e-40) ? 2 : 1;
        int n = 0;
        {
            // The inner scope restores the image surface before the check through the rest of the
            // lens, whose loop runs up to lens.imsnbr.
            stop_as_image at_stop(rfs);
            for (int pass = 1; pass <= passes; ++pass) {
                n = newton_on_stop(ray, fx0 * ap, fy0 * ap, r, true);
                if (pass == passes) break;
                if (ray->err == 0 && n < 31) break;
                ray->fx = ray->fy = 0.0;
                ray->err = 0;
            }
        }
        if (n >= 31) ray->err = msg_ray_aiming_failed;
        if (ray->err == 0) {
            // The aimed ray must also get through the rest of the lens.
            ray_record copy = *ray;
            // With r given, newton_on_stop has already refracted the converged ray; refracting it
            // here as well would bend it twice. The copy takes the rest of the trace, so the ray
            // itself stays at the stop.
            if (!r) refract_at_surface(stop_or_member(&copy), &copy);
            while (copy.err == 0 && copy.sfc < lens.imsnbr) trace_to_next_surface(&copy, nullptr);
            ray->err = copy.err;
        }
        if (ray->err != 0 && !lens.warm && ref_surface_path_simple()) {
            // One more attempt through the wide-angle start.
            aim_scale_valid = 1;
            wide_cache_invalid = 1;
            lens.warm = 2;
            aim_scale_xx = aim_scale_yy = 1.0;
            aim_scale_xy = aim_scale_yx = 0.0;
            const double sfbx = ray->fbx, sfby = ray->fby;
            // For a distant object with an angular field, the fraction of the height becomes a
            // fraction of the angle. If the full height corresponds to 45 degrees, half of it is
            // atan(0.5) = 26.57 degrees, or 0.59 of the field. The original values return after
            // the start.
            if (th0 >= infinite_object && lens.ang != 0.0) {
                ray->fbx = atan2_safe(-lens.obh * sfbx, th0) / lens.ang;
                ray->fby = atan2_safe(-lens.obh * sfby, th0) / lens.ang;
            }
            ray->fx = fx0;
            ray->fy = fy0;
            ray->err = 0;
            start_ray_at_object(ray, nullptr);
            ray->fbx = sfbx;
            ray->fby = sfby;
            lens.warm = 0;
            if (aim_scale_valid && ray->err == 0) {
                if (lens.raim == aim_mode::pupil_bounds &&
                    ray->mode == trace_mode::reference_aimed) {
                    if (std::fabs(lens.marginal_height_1) < 0.1 * std::fabs(th0) || lens.epxy) {
                        ray->fx -= reference_ray.fx;
                        ray->fy -= reference_ray.fy;
                    } else {
                        ray->fx = ray->fx_eff;
                        ray->fy = ray->fy_eff;
                    }
                }
                start_ray_at_object(ray, nullptr);
                // The comparison with r below needs both rays on the stop.
                if (r)
                    while (ray->err == 0 && ray->sfc < rfs) trace_to_next_surface(ray, nullptr);
            }
        }
    }

    if (ray->err == 0 && r) {
        // The derivatives of r predict where the ray should land relative to it. A predicted and
        // an actual offset of opposite sign, both above 5 percent of the aperture, mean that the
        // search found another solution: with ap = 10, a prediction of +3 against an actual -2 is
        // refused.
        const double dfx = ray->fx - r->fx, dfy = ray->fy - r->fy;
        const double t = std::fabs(0.05 * ap);
        const double px = dfx * r->dx + dfy * r->dz, ax = ray->x - r->x;
        const double py = dfx * r->dy + dfy * r->dxt, ay = ray->y - r->y;
        if ((std::fabs(px) > t && std::fabs(ax) > t && px * ax < 0) ||
            (std::fabs(py) > t && std::fabs(ay) > t && py * ay < 0))
            ray->err = ray_aim_wrong_branch;
    }
    if (ray->err != 0) {
        ray->x = ray->y = 0.0;
        ray->dyt = ray->daux = 0.0;
        ray->fx = fx0;
        ray->fy = fy0;
    }
}

void reference_sphere_radius()
{
    ray_record& ref = reference_ray;
    // Here the last step of the ray serves as the radius, and a vanishing one becomes 1e-40 so
    // that it is never zero.
    if (lens.wrsp == 2) {
        ref.ref_radius = std::fabs(ref.step) <= 1e-40 ? 1e-40 : ref.step;
        return;
    }
    // An object point on the axis has no field direction of its own, so the diagonal is used.
    double ux = 0.7071067811865476, uy = 0.7071067811865476;
    const double len = std::sqrt(ref.fbx * ref.fbx + ref.fby * ref.fby);
    if (len >= 1e-40) {
        ux = ref.fbx / len;
        uy = ref.fby / len;
    }
    const ray_differential& bx = ray_differentials[diff_fbx];
    const ray_differential& by = ray_differentials[diff_fby];
    auto radius_along = [&](double wx, double wy) {
        // Compares the reference ray with a neighbour from a slightly shifted object point: offset
        // divided by change of direction is the distance back to where they meet. An offset of 2
        // with a change of 0.02 gives 100. The term a allows for the image surface being met at a
        // slant, and the larger of the x and y offsets is tried first, with z last.
        const double px = bx.dx * wx + by.dx * wy, py = bx.dy * wx + by.dy * wy,
                     pz = bx.dz * wx + by.dz * wy;
        const double qx = bx.dk * wx + by.dk * wy, qy = bx.dl * wx + by.dl * wy,
                     qz = bx.dm * wx + by.dm * wy;
        const double a = std::fabs(ref.cosi) >= 1e-40
                             ? (ref.nx * qx + ref.ny * qy + ref.nz * qz) / ref.cosi
                             : 0.0;
        const double num[3] = {px, py, pz};
        const double den[3] = {qx - ref.k * a, qy - ref.l * a, qz - ref.m * a};
        const int first = std::fabs(py) <= std::fabs(px) ? 0 : 1;
        for (int axis : {first, 1 - first, 2})
            if (std::fabs(num[axis]) > 1e-8 && std::fabs(den[axis]) > 1e-8)
                return num[axis] / den[axis];
        return 0.0;
    };
    const double r1 = radius_along(ux, uy), r2 = radius_along(-uy, ux);
    double R;
    const bool g1 = std::fabs(r1) >= 1e-40, g2 = std::fabs(r2) >= 1e-40;
    // The two sections are joined by their mean curvature: radii of 100 and 300 give 60000 / 400 =
    // 150. Equal radii of opposite sign give an infinite value, which the cap below turns into
    // 9.9e7.
    if (g1 && g2) R = 2 * r1 * r2 / (r1 + r2);
    else if (g1) R = r1;
    else if (g2) R = r2;
    else R = 0.0;
    if (lens.wrsp == 0 || std::fabs(R) > 9.9e7) R = 9.9e7;
    if (std::fabs(R) < 1e-8) R = 1e8 / lens.uni;
    ref.ref_radius = R;
}

int aim_reference_at_stop(double fx_t, double fy_t, int mode)
{
    ray_record& ref = reference_ray;
    if (!surfaces || lens.imsnbr < 1) return msg_ray_aiming_failed;
    ref.wvn = lens.wav;
    // Stays set for all traces of this aim, and both exits below clear it. The spot and image-map
    // results are marked stale because they belong to the previous reference ray.
    tracing_reference = 1;
    flag_set(flag::reference_ray_valid);
    flag_clear(flag::spot_diagram_valid);
    flag_clear(flag::spot_results_valid);
    flag_clear(flag::image_map_valid);
    ref.fx_req = fx_t;
    ref.fy_req = fy_t;
    const int rfs = lens.rfs;
    // The radius of the reference sphere needs the field derivatives, so the caller's mode counts
    // only for an afocal image.
    if (!image_afocal()) mode = trace_mode::reference_derivatives;
    const bool wide = lens.warm && rfs >= 2;
    int n = 0;
    bool failed = false;
    if (!wide) {
        ref.fx = ref.fy = 0.0;
        ref.err = 0;
        if (!(lens.tele && std::fabs(surfaces[0].th) < infinite_object) && rfs >= 1 &&
            rfs <= lens.imsnbr) {
            const double a = surfaces[rfs].ap;
            ref.mode = trace_mode::reference;
            // Ends with this block, so the full trace further down runs to the real image again.
            stop_as_image at_stop(rfs);
            n = newton_on_stop(&ref, fx_t * a, fy_t * a, nullptr, false);
        }
        if (n >= 31) ref.err = msg_ray_aiming_failed;
    } else {
        // The wide-angle start takes the stop fractions directly, so a single trace to the image
        // replaces both the search and the second trace.
        ref.fx = fx_t;
        ref.fy = fy_t;
        ref.mode = static_cast<uint8_t>(mode);
        trace_ray_to_image(&ref);
        ref.mode = trace_mode::reference;
    }
    failed = ref.err != 0;
    if (!failed && !wide) {
        ref.mode = static_cast<uint8_t>(mode);
        trace_ray_to_image(&ref);
        ref.mode = trace_mode::reference;
        failed = ref.err != 0;
    }
    if (!failed) {
        if (!image_afocal()) reference_sphere_radius();
        tracing_reference = 0;
        return 0;
    }
    // A failed aim leaves the requested stop point in the pupil coordinates and a zero position,
    // so no remains of the last search step look like a result.
    ref.fy = fy_t;
    ref.fx = fx_t;
    ref.dyt = ref.daux = ref.x = ref.y = ref.pth = 0.0;
    if (!image_afocal()) ref.ref_radius = 1e8;
    tracing_reference = 0;
    return msg_ray_aiming_failed;
}

int aim_ray(double fx_t, double fy_t, int mode)
{
    ray_record& ref = reference_ray;
    if (!surfaces || lens.imsnbr < 1) return msg_ray_aiming_failed;
    int result = aim_reference_at_stop(fx_t, fy_t, mode);
    const double th0 = surfaces[0].th;
    bool skip_to_frame = false;
    if (result != 0) {
        // The wide-angle start is tried once, and not when it was already in use or when
        // ref_surface_path_simple rejects the surfaces.
        if (!lens.warm && ref_surface_path_simple()) {
            aim_scale_valid = 1;
            wide_cache_invalid = 1;
            lens.warm = 2;
            aim_scale_xx = aim_scale_yy = 1.0;
            aim_scale_xy = aim_scale_yx = 0.0;
            const double sfbx = ref.fbx, sfby = ref.fby;
            if (th0 >= infinite_object && lens.ang != 0.0) {
                ref.fbx = atan2_safe(-lens.obh * sfbx, th0) / lens.ang;
                ref.fby = atan2_safe(-lens.obh * sfby, th0) / lens.ang;
            }
            ref.err = 0;
            result = aim_reference_at_stop(fx_t, fy_t, mode);
            ref.fbx = sfbx;
            ref.fby = sfby;
            lens.warm = 0;
            if (aim_scale_valid) {
                if (result != 0) {
                    skip_to_frame = true;
                } else {
                    // The wide-angle start is off again here, so the ray is retraced from the
                    // coordinates found, with the original object point. aim_reference_at_stop has
                    // cleared tracing_reference, hence it is set again.
                    tracing_reference = 1;
                    ref.mode = image_afocal() ? 0 : 6;
                    trace_ray_to_image(&ref);
                    ref.mode = trace_mode::reference;
                    if (!image_afocal()) reference_sphere_radius();
                    tracing_reference = 0;
                }
            } else if (result != 0) {
                skip_to_frame = true;
            }
        } else {
            skip_to_frame = true;
        }
    }
    if (!skip_to_frame) {
        if (ref.ep_map) {
            // Starting a ray overwrites its position, so a copy is used and the reference ray
            // stays at the image.
            ray_record copy = ref;
            start_ray_at_object(&copy, nullptr);
            const double s = ray_distance_to_axis_point(&copy);
            ref.ep_x = copy.x + s * copy.k;
            ref.ep_y = copy.y + s * copy.l;
            ref.nloc = copy.z + s * copy.m;
        }
        if (ref.xp_map) {
            for (double& v : ref.cmat) v = 0.0;
            ref.cmode = 0;
            // The origin is the centre of the reference sphere, R back along the ray: from y = 5
            // with direction l = 0.1 and R = 100 it lies at y = -5. For an afocal image R is 0 and
            // the origin is the image point itself.
            const double R = image_afocal() ? 0.0 : ref.ref_radius;
            ref.cofs[0] = ref.x - R * ref.k;
            ref.cofs[1] = ref.y - R * ref.l;
            ref.cofs[2] = ref.z - R * ref.m;
            double a, b, c = 0.0;
            tilt_angles_from_direction(ref.k, ref.l, ref.m, &a, &b);
            ref.cmode = static_cast<uint8_t>(rotation_from_tilt_angles(a, b, &c, ref.cmat, 1));
        }
        bool zernike_phase = false;
        for (int s = 1; s < lens.rfs && s <= lens.imsnbr; ++s) {
            const diffractive_record* d = surfaces[s].diffractive;
            if (d &&
                (d->doe == diffractive_kind::radial_zernike ||
                 d->doe == diffractive_kind::fringe_zernike) &&
                d->zrt == 0)
                zernike_phase = true;
        }
        if (lens.rfs > 1 && (zernike_phase || ref.ep_map == 1)) {
            // The effective pupil point is found by a separate aim of a fresh ray with the same
            // object point, wavelength and stop point. If that aim fails, the earlier fx_eff and
            // fy_eff stay.
            ray_record copy{};
            copy.fbx = ref.fbx;
            copy.fby = ref.fby;
            copy.fbz = ref.fbz;
            copy.wvn = ref.wvn;
            copy.fx = ref.fx_req;
            copy.fy = ref.fy_req;
            aim_ray_at_stop(&copy, trace_mode::reference_aimed, 0.0, 0.0, 0, nullptr);
            if (copy.err == 0) {
                ref.fx_eff = copy.fx;
                ref.fy_eff = copy.fy;
            }
        }
    }
    if (lens.curved_image_eval) {
        if (!ref.image_frame) {
            static image_frame_record frame;
            ref.image_frame = &frame;
        }
        image_frame_record* f = ref.image_frame;
        // The frame is reset and its origin stored before the result is tested, so after a failed
        // aim it holds no rotation from an earlier ray.
        for (double& v : f->matrix) v = 0.0;
        f->form = 0;
        f->origin[0] = ref.x;
        f->origin[1] = ref.y;
        f->origin[2] = ref.z;
        ref.x = ref.y = ref.z = 0.0;
        if (result != 0) return result;
        // nn is the squared length of the normal: with nn = 4 the normal and cosi are halved,
        // which keeps them consistent with each other.
        if (ref.nn != 1.0 && ref.nn > 0) {
            const double s = 1.0 / std::sqrt(ref.nn);
            ref.nx *= s;
            ref.ny *= s;
            ref.nz *= s;
            ref.cosi *= s;
            ref.nn = 1.0;
        }
        f->form = static_cast<uint8_t>(rotation_from_direction(ref.nx, ref.ny, ref.nz, f->matrix));
        if (f->form != 0) frame_rotate_point(f, &ref.k, &ref.l, &ref.m);
    } else if (result != 0) {
        return result;
    }
    if (lens.raim == aim_mode::pupil_bounds) {
        const int bounds = pupil_bounds_search();
        if (bounds != 0) return bounds;
    }
    return result;
}

int retrace_stored_ray()
{
    ray_record& ref = reference_ray;
    ref.fbx = trr_fbx;
    ref.fby = trr_fby;
    ref.fbz = trr_fbz;
    ref.ep_map = ref.xp_map = 0;
    // The request counts field points from 1 and the stored index from 0, so point 3 becomes 2.
    current_rayset_field_point = trr_fds == 1 ? trr_fpt - 1 : -1;
    set_field_point_pupil_maps(&ref, current_rayset_field_point);
    if (std::fabs(lens.sasd) > 1e-40 && (trr_fbx != 0.0 || trr_fby != 0.0 || trr_fbz != 0.0))
        return msg_axial_object_only;
    // The command number is put back afterwards, so a change made to it during the aim does not
    // reach the caller.
    const int command = dispatcher.current_command;
    const int result = aim_ray(trr_fxrf, trr_fyrf, trace_mode::reference);
    dispatcher.current_command = command;
    return result;
}
