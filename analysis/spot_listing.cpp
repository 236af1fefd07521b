/*
 * Prints the rays of the current spot diagram as a table in one of five forms, and a summary of
 * the whole spot. Both commands first obtain a valid spot and pass on any failure code. The
 * listing command turns its arguments into a form, a ray range and a reference shift, prints the
 * heading and calls the row printer once per wavelength, because the rays are stored in
 * consecutive blocks by wavelength. The row printer prepares the frame and path references its
 * form needs before the loop, then reads the shared spot, reference ray and lens state directly.
 */
#include "analysis/spot_listing.h"

#include "analysis/opd_fit.h"
#include "analysis/spot_compute.h"
#include "analysis/spot_data.h"
#include "analysis/spot_points.h"
#include "lens/command_echo.h"
#include "lens/condition_records.h"
#include "lens/surface_record.h"
#include "raytrace/geometry/global_coords.h"
#include "raytrace/image_eval.h"
#include "raytrace/ray_record.h"
#include "runtime/qdl_bytecode.h"
#include "runtime/flags.h"
#include "runtime/messages.h"
#include "runtime/text_output.h"
#include "messages/spot.h"
#include "messages/spot_listing.h"

#include <algorithm>
#include <cmath>

namespace {

// A spot still flagged valid is reused; otherwise the result of ensure_spot_diagram is handed on,
// non-zero for failure.
int obtain_spot() { return flag_test(flag::spot_diagram_valid) ? 0 : ensure_spot_diagram(); }

bool transmission_weighting() { return lens.spot_setup_record && lens.spot_setup_record->sdde; }

// The ray's point at the image in the lens frame of the reference ray's trace, and its
// direction, both turned back out of the image frame when it applies.
struct image_ray {
    double p[3];
    double d[3];
};

// Where the ray positions of forms 2 and 3 are carried into the frame of the surface in
// front of the image.
struct last_frame {
    int image = 0, front = 0;
    bool transform = false;
    double dz = 0.0;  // the shift along z otherwise
};

last_frame last_surface_frame()
{
    last_frame f;
    f.image = lens.imsnbr;
    // The clamp keeps the index from becoming -1 when the image is surface 0.
    f.front = std::max(0, f.image - 1);
    // Must come before the test below, which reads the global frames.
    compute_global_coordinates(0);
    // A rotation or a sideways offset above 1e-10 on either surface calls for the full transform;
    // otherwise a shift along z is enough.
    auto moved = [](const surface_record& s) {
        return s.frame_rotated || std::fabs(s.global_frame[0][3]) > 1e-10 ||
               std::fabs(s.global_frame[1][3]) > 1e-10;
    };
    f.transform = moved(surfaces[f.image]) || moved(surfaces[f.front]);
    // With a thickness of 50 in front and 0.2 at the image the shift is 50.2, or 50 for an afocal
    // lens.
    f.dz = surfaces[f.front].th + (lens.afo ? 0.0 : surfaces[f.image].th);
    return f;
}

// The point t back along the ray from its image point, in the last surface's frame.
void point_before_image(const spot_ray_record& r, int i, double t, const last_frame& lf,
                        double out[3])
{
    const double M = reference_ray.m;
    // A reference ray with no z component has no finite slope, so zero stands in and the division
    // is avoided.
    const double tK = std::fabs(M) < 1e-40 ? 0.0 : reference_ray.k / M;
    const double tL = std::fabs(M) < 1e-40 ? 0.0 : reference_ray.l / M;
    const double sign = M < 0.0 ? -1.0 : 1.0;
    // The stored slopes are relative to the reference ray, so its own are added before
    // normalising. For a reference ray along +z and xs = 0.75, ys = 0, the root is 1.25 and the
    // direction (0.6, 0, 0.8).
    const double tx = tK + r.xs, ty = tL + r.ys;
    double d[3];
    d[2] = sign / std::sqrt(tx * tx + ty * ty + 1.0);
    d[0] = d[2] * tx;
    d[1] = d[2] * ty;
    double p[3] = {reference_ray.x + r.x, reference_ray.y + r.y,
                   reference_ray.z + spot.image_dz[i]};
    if (lens.curved_image_eval && reference_ray.image_frame) {
        const image_frame_record* f = reference_ray.image_frame;
        // The rotation is undone before the origin is added, as the origin is outside the rotated
        // frame. The direction takes the rotation only, since a shift does not change it.
        if (f->form != 0) {
            image_frame_unrotate(f, &p[0], &p[1], &p[2]);
            image_frame_unrotate(f, &d[0], &d[1], &d[2]);
        }
        for (int c = 0; c < 3; ++c) p[c] += f->origin[c];
    }
    for (int c = 0; c < 3; ++c) out[c] = p[c] - t * d[c];
    if (lf.transform) transform_point_between_surfaces(out, lf.image, lf.front, 1);
    else out[2] += lf.dz;
}

// The reference quantities of form 2's path differences.
struct opd_reference {
    double dy, dx, dz;
    double c = 0.0, q = 0.0;
    bool sphere = false;
};

opd_reference wavefront_reference(double dy, double dx, double dz)
{
    opd_reference o{dy, dx, dz};
    if (const image_frame_record* f = spot_applied_frame()) o.dz *= f->matrix[8];
    const double K = reference_ray.k, L = reference_ray.l, M = reference_ray.m;
    const double Rs = reference_ray.ref_radius;
    // The sphere form divides by M and by the radius, so an afocal lens or a vanishing M falls
    // back to the linear form.
    o.sphere = lens.wrsp && !lens.afo && std::fabs(M) > 1e-40;
    if (o.sphere) {
        // A shift in z moves the reference ray's crossing sideways by its slope times dz; taking
        // that off leaves the offset from the ray itself.
        o.dx -= K / M * o.dz;
        o.dy -= L / M * o.dz;
        // The radius grows by the distance dz / M along the reference ray. With Rs = 100, M = 1
        // and dz = 1 the sum is 101, c is about 0.0099 and q about 0.0000495; with dz = 0, q is
        // zero and the quadratic term drops out.
        const double sum = o.dz / M + Rs;
        o.c = std::fabs(sum) <= 1e-40 ? sum : 1.0 / sum;
        o.q = (1.0 / Rs - o.c) / 2.0;
    }
    return o;
}

// Corrects the stored path difference for the moved reference point: linearly by its derivatives,
// or for a sphere by a tilt term in c and a curvature term in q.
double ray_opd(const spot_ray_record& r, const opd_reference& o)
{
    const double n = spot_image_index(r.wavelength);
    double v;
    if (!o.sphere) {
        v = r.opd + n * (o.dz * r.opd_dz + o.dx * r.opd_dx + o.dy * r.opd_dy);
    } else {
        v = r.opd + (o.dx * r.sphere_x + o.dy * r.sphere_y) * n * o.c;
        if (std::fabs(o.q) > 1e-40)
            v += (r.sphere_x * r.sphere_x + r.sphere_y * r.sphere_y + r.sphere_z * r.sphere_z) * n *
                 o.q;
    }
    // Converts the length to waves of the ray's own wavelength. With uni 1 and a wavelength of
    // 0.5, a v of 0.001 becomes 2.
    if (lens.opdw) {
        const double lambda = wavelengths ? wavelengths[r.wavelength].wavelength : 0.58756;
        v *= lens.uni / (0.001 * lambda);
    }
    return v;
}

}  // namespace

// Prints the part of one wavelength's block that lies in the requested range. Returns 0, or the
// non-zero code of the abort poll, with the rows printed so far left standing.
int print_spot_rows(int form, int first, int last, int block_start, int block_end, double dy,
                    double dx, double dz)
{
    const bool focal = !lens.afo;
    last_frame lf;
    opd_reference o{};
    double p_ref = 0.0;
    if (form == spot_list_wavefront || form == spot_list_last_surface) {
        lf = last_surface_frame();
        const double n_ref = spot_image_index(reference_ray.wvn);
        // The reference ray's path without its last step, the level that form 2 brings the other
        // rays to.
        p_ref = reference_ray.pth - reference_ray.step * n_ref;
        if (form == spot_list_wavefront) o = wavefront_reference(dy, dx, dz);
    }
    // The range is 1-based and inclusive, the block 0-based with its end excluded. For rays 150 to
    // 160 and a block of 100 to 200, i runs from 149 to 159; a block outside the range gives an
    // empty loop.
    const int lo = std::max(block_start, first - 1), hi = std::min(block_end, last);
    for (int i = lo; i < hi; ++i) {
        // a listing of millions of rays takes seconds: the abort key is polled as it goes
        if ((i - lo) % 256 == 0)
            if (const int stop = abort_key_poll(); stop != 0) return stop;
        const spot_ray_record& r = spot.rays[i];
        print_int(i + 1);
        echo_double(r.grid_y * spot.grid_unit);
        echo_double(r.grid_x * spot.grid_unit);
        switch (form) {
        case spot_list_centroid:
        case spot_list_reference: {
            double px, py;
            spot_ray_point(form, i, &px, &py, dz);
            echo_double(py);
            echo_double(px);
            // The slope columns appear only for a focal lens, which has a different heading from
            // the afocal one.
            if (focal) {
                echo_double(r.ys);
                echo_double(r.xs);
            }
            print_newline();
            break;
        }
        case spot_list_intensity: {
            // Both factors are amplitudes and are squared: amplitude 0.5 with transmission 0.9
            // gives 0.25 * 0.81 = 0.2025.
            double intensity = r.amplitude * r.amplitude;
            if (transmission_weighting()) intensity *= r.transmission * r.transmission;
            double p[3] = {reference_ray.x + r.x, reference_ray.y + r.y,
                           reference_ray.z + spot.image_dz[i]};
            if (lens.curved_image_eval && reference_ray.image_frame) {
                const image_frame_record* f = reference_ray.image_frame;
                if (f->form != 0) image_frame_unrotate(f, &p[0], &p[1], &p[2]);
                for (int c = 0; c < 3; ++c) p[c] += f->origin[c];
            }
            echo_double(intensity);
            echo_double(p[1]);
            echo_double(p[0]);
            echo_double_end(p[2]);
            break;
        }
        default: {
            // Stepping back by the last step alone reaches the last surface; form 2 goes on to the
            // point whose path equals p_ref. With a path of 102, p_ref 100.5 and n = 1.5 it steps
            // 1 further back.
            double t = spot.last_step[i];
            if (form == spot_list_wavefront) {
                const double n = spot_image_index(r.wavelength);
                t += std::fabs(n) > 1e-40 ? (spot.path_to_last_surface[i] - p_ref) / n : 0.0;
            }
            double p[3];
            point_before_image(r, i, t, lf, p);
            echo_double(p[1]);
            echo_double(p[0]);
            echo_double(p[2]);
            if (form == spot_list_last_surface) {
                echo_double_end(spot.path_to_last_surface[i]);
            } else {
                echo_double(ray_opd(r, o));
                echo_double(r.sphere_y);
                echo_double(r.sphere_x);
                echo_double_end(r.sphere_z);
            }
            break;
        }
        }
    }
    return 0;
}

int spot_listing_cmd()
{
    if (const int r = obtain_spot(); r != 0) return r;
    const int form = std::clamp(int_argument(0, 0), 0, 4);
    const int choice = int_argument(1, 0);
    const int first = std::max(1, int_argument(2, 1));
    int last = int_argument(3, spot.ray_count);
    if (last > spot.ray_count || last <= 0) last = spot.ray_count;
    // A first ray beyond the spot leaves a range that no block meets, so the headings print
    // without rows.
    last = std::max(last, first);
    const double y_off = spot_real_argument(4, 0.0), x_off = spot_real_argument(5, 0.0);
    const double shift = spot_real_argument(6, 0.0);
    const bool focal = !lens.afo;
    double dy = 0.0, dx = 0.0, dz = shift;
    switch (form) {
    case spot_list_centroid:
    case spot_list_reference:
        print_message(form == spot_list_centroid ? msg_about_centroid : msg_about_reference);
        print_newline();
        echo_config_number();
        print_message(focal ? msg_intercepts_head : msg_intercepts_head_afocal);
        break;
    case spot_list_wavefront:
        print_message(msg_wavefront);
        // Choice -2 takes the offsets as the reference point itself; any other choice adds them to
        // the point found by opd_fit_reference_xy.
        if (choice == -2) {
            print_message(msg_given_point);
            dy = y_off;
            dx = x_off;
            echo_double(dy);
            echo_double(dx);
        } else {
            opd_fit_reference_xy(spot.reference_wavelength, &dy, &dx, dz);
            dy += y_off;
            dx += x_off;
        }
        print_newline();
        echo_config_number();
        print_message(msg_wavefront_head);
        break;
    case spot_list_last_surface:
        // This form and the intensity form ignore the focus shift argument.
        dz = 0.0;
        print_message(msg_last_surface);
        print_newline();
        echo_config_number();
        print_message(msg_last_surface_head);
        break;
    default:
        dz = 0.0;
        print_message(msg_spot_listing_intensity);
        print_newline();
        echo_config_number();
        print_message(msg_intensity_head);
        break;
    }
    print_newline();
    // Bounded by the capacity as well, so that rays_per_wavelength is not read past its end.
    const int n = std::min(lens.numw, spot.wavelength_capacity);
    int start = 0;
    for (int k = 0; k < n && start < spot.ray_count; ++k) {
        const int end = start + spot.rays_per_wavelength[k];
        // The wavelength heading is printed even when none of its rays fall in the range.
        print_formatted("%s%d\n", "WV", k + 1);
        if (const int stop = print_spot_rows(form, first, last, start,
                                             std::min(end, spot.ray_count), dy, dx, dz);
            stop != 0)
            return stop;
        // Counts of 300 and 200 give the blocks 0 to 300 and 300 to 500.
        start = end;
    }
    if (focal) {
        if (form == spot_list_wavefront) {
            print_message(msg_spot_listing_reference_point);
            print_blanks(3);
            echo_double(dy);
            echo_double(dx);
            echo_double_end(dz);
        } else if (form != spot_list_last_surface) {
            print_message(msg_spot_listing_focus_shift);
            echo_double_end(dz);
        }
    }
    return 0;
}

int spot_summary_cmd()
{
    if (const int r = obtain_spot(); r != 0) return r;
    print_message(msg_spot_compute_field_point, reference_ray.fby, reference_ray.fbx,
                  reference_ray.fbz);
    print_formatted("%s ", spot_list_label("spot_wavelength_choices", spot.polychromatic).c_str());
    if (spot.apodise)
        print_formatted("%s", spot_list_label("spot_apodisation_choices", spot.apodise).c_str());
    print_newline();
    print_message(msg_relative_illumination_divisions);
    echo_double(spot.aperture_divisions);
    if (!spot.polychromatic) {
        print_blanks(1);
        echo_message_n(spot.reference_wavelength + 1);
    }
    print_newline();
    print_message(msg_weights);
    print_newline();
    print_wavelength_weights();
    if (spot.apodise) {
        // Without a set-up record the widths print as zero.
        const spot_setup_block* su = lens.spot_setup_record;
        print_message(su && su->sdaz == 2 ? msg_widths_apertures : msg_widths_lengths);
        echo_double(su ? su->sdgy : 0.0);
        echo_double_end(su ? su->sdgx : 0.0);
    }
    print_message(msg_ray_counts);
    print_newline();
    print_ray_counts();
    print_message(msg_spot_compute_energy);
    // The traced energy as a percentage of the grid's weight, 45 of 60 giving 75; a sum of zero or
    // less prints 0 instead of dividing.
    echo_double_end(
        spot.grid_weight_sum <= 0.0 ? 0.0 : 100.0 * spot.moments.energy / spot.grid_weight_sum);
    print_message(msg_spot_listing_symmetric);
    echo_double_end(spot.symmetric ? 1.0 : 0.0);
    return 0;
}
