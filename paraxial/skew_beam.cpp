// The skew-ray Gaussian beam listing: nine rays around the reference ray, their differences
// at each surface as a 4x4 transfer matrix, and the astigmatic beam they carry.
#include "paraxial/skew_beam.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "lens/command_echo.h"
#include "lens/lens_data.h"
#include "lens/update.h"
#include "numeric/linalg.h"
#include "numeric/memory.h"
#include "runtime/command_args.h"
#include "runtime/dispatch.h"
#include "paraxial/gaussian_beam_algebra.h"
#include "raytrace/decenter_tilt.h"
#include "raytrace/evaluation/aiming.h"
#include "raytrace/geometry/global_coords.h"
#include "raytrace/ray_record.h"
#include "raytrace/ray_start.h"
#include "raytrace/surface_step.h"
#include "raytrace/trace_state.h"
#include "runtime/flags.h"
#include "runtime/messages.h"
#include "runtime/text_output.h"
#include "messages/gaussian_beam.h"
#include "messages/raytrace.h"
#include "messages/runtime_tables.h"
#include "defs/gaussian_beam.h"

namespace {

constexpr double tiny = 1e-40;
constexpr double infinite_object = 9.9e7;
constexpr double smallest_delta = 1e-9;  // lens units

// The nine rays by index: 0 central, +-1 .. +-4 at slots 1..4 and 5..8.
int ray_place(int index) { return index >= 0 ? index : 4 - index; }

struct start_data {
    double S[3] = {0, 0, 0};    // start point of the central ray
    double dir[3] = {0, 0, 1};  // its start direction
    double** frame = nullptr;   // start frame, LU-factored while the rays start
    double delta = 0.0;         // displacement of rays +-1, +-2
    double alpha_n0 = 0.0;      // reduced tilt of rays +-3, +-4
} start;

// Rows of the frame built on unit vector v: local x, local y, v itself.
void frame_on(const double v[3], double F[3][3])
{
    const double a = v[0], b = v[1], c = v[2];
    const double rho = std::sqrt(a * a + c * c);
    if (rho >= tiny) {
        const double r0[3] = {c / rho, 0.0, -a / rho};
        const double r1[3] = {-a * b / rho, rho, -b * c / rho};
        const double sign = c < 0.0 ? -1.0 : 1.0;
        for (int k = 0; k < 3; k++) {
            F[0][k] = sign * r0[k];
            F[1][k] = sign * r1[k];
            F[2][k] = v[k];
        }
    } else {
        const double r1[3] = {0.0, 0.0, b > 0.0 ? -1.0 : 1.0};
        const double r2[3] = {0.0, b > 0.0 ? 1.0 : -1.0, 0.0};
        for (int k = 0; k < 3; k++) {
            F[0][k] = k == 0 ? 1.0 : 0.0;
            F[1][k] = r1[k];
            F[2][k] = r2[k];
        }
    }
}

void apply(const double F[3][3], const double v[3], double out[3])
{
    for (int i = 0; i < 3; i++) out[i] = F[i][0] * v[0] + F[i][1] * v[1] + F[i][2] * v[2];
}

void normalise(double v[3])
{
    const double l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (l > 0.0)
        for (int k = 0; k < 3; k++) v[k] /= l;
}

bool secondary_wave(const ray_record& r) { return wave_kind_extraordinary(r.kind); }

void direction_of(const ray_record& r, double d[3])
{
    if (secondary_wave(r)) {
        d[0] = r.vx, d[1] = r.vy, d[2] = r.vz;
    } else {
        d[0] = r.k, d[1] = r.l, d[2] = r.m;
    }
}

double index_after(const ray_record& r)
{
    if (secondary_wave(r)) return r.nloc;
    return r.rnr ? r.rnr[r.wvn] : 1.0;
}

// Fills the transfer matrix from the nine rays: mode 0 in the frame of the central ray's
// surface normal, mode 1 in that of its direction; 0 (the frame is a local array).
int parabasal_transfer_matrix(int mode, double n, ray_record* rays)
{
    ray_record& c = rays[0];
    double axis[3];
    if (mode == 0) {
        if (c.nn != 1.0 && c.nn > 0.0) {
            const double l = std::sqrt(c.nn);
            c.nx /= l;
            c.ny /= l;
            c.nz /= l;
            c.cosi /= l;
            c.nn = 1.0;
        }
        axis[0] = c.nx, axis[1] = c.ny, axis[2] = c.nz;
    } else {
        direction_of(c, axis);
    }
    double F[3][3];
    frame_on(axis, F);
    double dc[3], dcf[3];
    direction_of(c, dc);
    apply(F, dc, dcf);
    normalise(dcf);
    if (std::fabs(dcf[2]) < tiny) c.err = 1;
    double** M = beam_transfer.m;
    for (int j = 1; j <= 4; j++) {
        const ray_record& ra = rays[ray_place(j)];
        const ray_record& rb = rays[ray_place(-j)];
        const double da0[3] = {ra.x - c.x, ra.y - c.y, ra.z - c.z};
        const double db0[3] = {rb.x - c.x, rb.y - c.y, rb.z - c.z};
        double pa[3], pb[3], dirs[2][3], slopes[2][2];
        apply(F, da0, pa);
        apply(F, db0, pb);
        for (int k = 0; k < 2; k++) {
            double d[3];
            direction_of(k == 0 ? ra : rb, d);
            apply(F, d, dirs[k]);
            normalise(dirs[k]);
            const bool flat = std::fabs(dirs[k][2]) < tiny;
            slopes[k][0] = flat ? 0.0 : dirs[k][0] / dirs[k][2];
            slopes[k][1] = flat ? 0.0 : dirs[k][1] / dirs[k][2];
        }
        const double h = j <= 2 ? start.delta : start.alpha_n0;
        M[0][j - 1] = (pa[0] - pb[0]) * 0.5 / h;
        M[1][j - 1] = (pa[1] - pb[1]) * 0.5 / h;
        M[2][j - 1] = (slopes[0][0] - slopes[1][0]) * n * 0.5 / h;
        M[3][j - 1] = (slopes[0][1] - slopes[1][1]) * n * 0.5 / h;
    }
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++)
            if (std::fabs(M[i][j]) < 1e-10) M[i][j] = 0.0;
    return 0;
}

// The object-at-infinity set-up: the lens at a finite distance, no solve reacting to it, the
// lens put back by restore().
struct infinity_save {
    std::vector<uint8_t> cvtyp, thtyp;
    uint8_t apspec = aperture_spec::ebr, fldspec = field_spec::obh;
    double values[8] = {};
    double th0 = 0.0;
    bool active = false;

    void save()
    {
        const int image = lens.imsnbr;
        cvtyp.assign(image + 1, 0);
        thtyp.assign(image + 1, 0);
        for (int s = 1; s <= image; s++) {
            cvtyp[s] = surfaces[s].cvtyp;
            thtyp[s] = surfaces[s].thtyp;
            surfaces[s].cvtyp = surfaces[s].thtyp = 0;
        }
        apspec = lens.apspec;
        fldspec = lens.fldspec;
        double* v[8] = {&lens.obh, &lens.ang, &lens.gih, &lens.ebr,
                        &lens.nao, &lens.puk, &lens.nap, &lens.fno};
        for (int k = 0; k < 8; k++) values[k] = *v[k];
        th0 = surfaces[0].th;
        lens.apspec = aperture_spec::ebr;
        lens.fldspec = field_spec::ang;
        surfaces[0].th = 1000.0;
        lens.lens_changed = 1;
        active = true;
    }
    void restore()
    {
        if (!active) return;
        for (int s = 1; s <= lens.imsnbr && s < static_cast<int>(cvtyp.size()); s++) {
            surfaces[s].cvtyp = cvtyp[s];
            surfaces[s].thtyp = thtyp[s];
        }
        lens.apspec = apspec;
        lens.fldspec = fldspec;
        double* v[8] = {&lens.obh, &lens.ang, &lens.gih, &lens.ebr,
                        &lens.nao, &lens.puk, &lens.nap, &lens.fno};
        for (int k = 0; k < 8; k++) *v[k] = values[k];
        surfaces[0].th = th0;
        lens.lens_changed = 1;
        lens_update(nullptr);
        active = false;
    }
};

// The surface a ray stands at: inside a non-sequential group the member it hit last.
int surface_of(const ray_record& r) { return r.sfc + std::max<int>(r.grp_member, 0); }

void print_label(const ray_record& r)
{
    const int s = surface_of(r);
    const surface_record& here = surfaces[std::clamp(s, 0, lens.imsnbr)];
    const surface_record& before = surfaces[std::clamp(s - 1, 0, lens.imsnbr)];
    const bool air_before = before.rn ? before.rn[0] == 1.0 : true;
    if (s > 1 && r.grp_member <= 0 && air_before &&
        (here.grptype == 0 || here.grpcode == group_position::enters))
        print_newline();
    print_formatted("%3d   ", s);
}

// The steps of the nine rays through a non-sequential group. The group walk of the ray trace
// follows one ray at a time, so each ray is walked through the whole group on its own and its
// state after every step kept: record 0 at the entry surface, record k after the k-th member
// hit, the last one at the exit surface.
struct group_records {
    ray_record* rays[9] = {};
    int count = 0;  // records per ray: the central ray's steps plus the entry
    int stored[9] = {};

    bool held() const { return rays[0] != nullptr; }
    int allocate(int n)
    {
        for (ray_record*& r : rays) {
            int& fail = skew_beam_alloc_test.fail_after;
            const bool simulated = fail == 0;
            if (fail >= 0) --fail;
            r = simulated ? nullptr
                          : static_cast<ray_record*>(mem_alloc_array(n, sizeof(ray_record)));
            if (!r) {
                release();
                return msg_no_memory;
            }
        }
        count = n;
        for (int& k : stored) k = 0;
        return 0;
    }
    void release()
    {
        for (ray_record*& r : rays) {
            mem_free(r);
            r = nullptr;
        }
        count = 0;
    }
    ~group_records() { release(); }

    // Walks ray j from where it stands through the group, keeping its steps; the first step
    // takes it to the entry surface unless it stands there already.
    void walk(int j, ray_record& ray, bool at_entry)
    {
        if (!at_entry) trace_to_next_surface(&ray, nullptr);
        rays[j][stored[j]++] = ray;
        while (ray.in_group == 1 && ray.err == 0) {
            trace_to_next_surface(&ray, nullptr);
            if (stored[j] < count) rays[j][stored[j]++] = ray;
        }
    }
};

// The central ray has just entered a group at its current surface: counts its steps through
// the group on a copy, then walks the live ray through it again from the object, keeping its
// steps. 0 or -10.
int record_central_ray(ray_record& c, group_records& g)
{
    const int entry = c.sfc;
    ray_record copy = c;
    int steps = 0;
    while (copy.in_group == 1 && copy.err == 0) {
        trace_to_next_surface(&copy, nullptr);
        ++steps;
    }
    if (const int r = g.allocate(1 + steps); r != 0) return r;
    // The copy's walk has taken the place of the live ray's: walk the live ray once more.
    start_ray_at_object(&c, nullptr);
    c.dx = start.S[0];
    c.dy = start.S[1];
    c.dz = start.S[2];
    while (c.err == 0 && c.sfc < entry) trace_to_next_surface(&c, nullptr);
    g.walk(0, c, true);
    g.count = std::min(g.count, g.stored[0]);
    return 0;
}

// Whether parabasal ray j met the members the central ray met, step by step; the listing
// cannot take differences of rays at different surfaces.
bool same_group_path(const group_records& g, int j)
{
    if (g.stored[j] != g.count) return false;
    for (int k = 0; k < g.count; k++)
        if (g.rays[j][k].grp_member != g.rays[0][k].grp_member ||
            g.rays[j][k].sfc != g.rays[0][k].sfc)
            return false;
    return true;
}

struct matrices_owner {
    ~matrices_owner()
    {
        mem_free_2d(beam_transfer.m);
        mem_free_2d(beam_transfer.saved[0]);
        mem_free_2d(beam_transfer.saved[1]);
        beam_transfer = beam_matrices{};
        mem_free_2d(start.frame);
        start.frame = nullptr;
        linalg_free_work();
    }
};

}  // namespace

skew_beam_alloc_failures skew_beam_alloc_test;

int start_parabasal_ray(ray_record* ray, int index)
{
    ray->mode = trace_mode::auxiliary;
    ray->wvn = reference_ray.wvn;
    ray->fbx = reference_ray.fbx;
    ray->fby = reference_ray.fby;
    ray->fbz = reference_ray.fbz;
    ray->fx = reference_ray.fx;
    ray->fy = reference_ray.fy;
    const surface_record& obj = surfaces[0];
    const double th0 = obj.th;
    if (index == 0) {
        start_ray_at_object(ray, nullptr);
        if (ray->err != 0) return ray->err;
        // The object point as the start placed it (on a curved object surface if need be),
        // and carried out of a decentred object surface's frame as the start carries it.
        for (int k = 0; k < 3; k++) start.S[k] = object_point[k];
        if (obj.decenter)
            dt_point_out_of_frame(obj.decenter, &start.S[0], &start.S[1], &start.S[2]);
        ray->dx = start.S[0];
        ray->dy = start.S[1];
        ray->dz = start.S[2];
        double d[3] = {ray->k, ray->l, ray->m};
        normalise(d);
        for (int k = 0; k < 3; k++) start.dir[k] = d[k];
        if (!start.frame)
            start.frame = reinterpret_cast<double**>(mem_alloc_2d(3, 3, sizeof(double)));
        if (!start.frame) return msg_no_memory;
        double F[3][3];
        frame_on(start.dir, F);
        for (int i = 0; i < 3; i++)
            for (int k = 0; k < 3; k++) start.frame[i][k] = F[i][k];
        const int factored = lu_decompose(start.frame, 3, 1);
        if (factored < 0) return msg_no_memory;
        if (factored != 0) return msg_skew_beam_frame_singular;
        return 0;
    }
    ray->sfc = 0;
    ray->err = 0;
    ray->wgt = 1.0;
    ray->rnr = ray->rnl = obj.rn;
    ray->grp_member = -1;
    ray->grp_last = 0;
    ray->channel = ray->medium_state = ray->medium_entry = ray->rod_state = 0;
    ray->in_group = ray->reversed = ray->kind = ray->cmode = 0;
    ray->nloc = 1.0;
    ray->medr = ray->medl = nullptr;
    ray->eff = 1.0;
    const double n0 = obj.rn ? obj.rn[ray->wvn] : 1.0;
    double P[3] = {start.S[0], start.S[1], start.S[2]};
    double dir[3] = {start.dir[0], start.dir[1], start.dir[2]};
    const int j = std::abs(index);
    const double sign = index > 0 ? 1.0 : -1.0;
    if (j <= 2) {
        if (index == 1) {
            // A millionth of the beam radius, rounded to a step that 1 + delta can hold; a beam
            // radius so small that the step vanishes takes the floor, as every pair divides by it.
            start.delta = (std::fabs(lens.ebr * 1e-6) + 1.0) - 1.0;
            if (start.delta < smallest_delta) start.delta = (smallest_delta + 1.0) - 1.0;
        }
        double local[3] = {0, 0, 0}, o[3];
        local[j - 1] = sign * start.delta;
        lu_solve(local, o);
        for (int k = 0; k < 3; k++) P[k] += o[k];
    } else {
        const double t = th0 - start.S[2];
        double alpha = std::fabs(t) <= tiny ? 0.0 : (std::fabs(start.delta / t) + 1.0) - 1.0;
        double c = 1.0 / std::sqrt(alpha * alpha + 1.0);
        if (std::fabs(alpha) < tiny) {
            alpha = 1e-5;
            c = 1.0 / std::sqrt(1.0000000001);
        }
        double local[3] = {0, 0, c};
        local[j - 3] = sign * alpha * c;
        lu_solve(local, dir);
        normalise(dir);
        if (index == 3) start.alpha_n0 = (alpha * n0 + 1.0) - 1.0;
    }
    ray->k = dir[0];
    ray->l = dir[1];
    ray->m = dir[2];
    const double d = th0 - P[2];
    if (d == 0.0 || ray->m == 0.0) {
        ray->sfc = 1;
        ray->err = msg_ray_misses_surface;
        return msg_ray_misses_surface;
    }
    // On the vertex plane of surface 1, the path referred to the sphere about the start point.
    ray->x = P[0] + d * ray->k / ray->m;
    ray->y = P[1] + d * ray->l / ray->m;
    ray->z = 0.0;
    const double px = P[0] / d, py = P[1] / d;
    const double qx = (ray->x - P[0]) / d, qy = (ray->y - P[1]) / d;
    double step = ((ray->x - 2.0 * P[0]) * ray->x + (ray->y - 2.0 * P[1]) * ray->y) / d /
                  (std::sqrt(1.0 + px * px + py * py) + std::sqrt(1.0 + qx * qx + qy * qy));
    if ((d >= 0.0 && th0 < 0.0) || (d < 0.0 && th0 > 0.0)) step = -step;
    ray->step = step;
    ray->pth = n0 * step;
    ray->cpth = (lens.numw >= 3 && obj.rn) ? (obj.rn[1] - obj.rn[2]) * step : 0.0;
    if (index == -4) {
        mem_free_2d(start.frame);
        start.frame = nullptr;
        linalg_free_work();
    }
    return 0;
}

int skew_gaussian_beam()
{
    print_message(msg_gaussian_beam_along_reference);
    const double w1 = arg_real_unless_default(2);
    if (std::fabs(w1) < tiny) return msg_skew_beam_no_size;
    double m2 = arg_real_unless_default(9, 1.0);
    if (m2 < 1.0) m2 = 1.0;
    print_message(msg_gaussian_beam_wavelength);
    print_real(
        wavelengths[std::clamp(reference_ray.wvn, 0, std::max(0, lens.numw - 1))].wavelength);
    print_message(msg_skew_beam_m2);
    print_real(m2);
    print_newline();
    echo_config_number();

    const bool waists = arg_int_unless_default(0) != 0;
    double w2 = arg_real_unless_default(3);
    if (std::fabs(w2) < tiny) w2 = w1;
    const double R1 = arg_real_unless_default(4), R2 = arg_real_unless_default(5);
    const double theta = arg_real_unless_default(6);
    int first = 0, last = lens.imsnbr;
    if (arg_int_unless_default(1) == 0) {
        first = arg_int_unless_default(7);
        last = arg_int_unless_default(8);
        if (first != 0 && last < first) last = first;
        if (first == 0 && last == 0) first = last = lens.imsnbr;
    }
    print_message(msg_srf_size_y_size);
    if (waists) print_message(msg_waist_y_waist_waist);

    matrices_owner owner;
    for (double*** m : {&beam_transfer.m, &beam_transfer.saved[0], &beam_transfer.saved[1]}) {
        *m = reinterpret_cast<double**>(mem_alloc_2d(4, 4, sizeof(double)));
        if (!*m) return msg_no_memory;
    }
    for (double** m : beam_transfer.saved)
        for (int i = 0; i < 4; i++)
            for (int j = 0; j < 4; j++) m[i][j] = i == j ? 1.0 : 0.0;

    const bool at_infinity = std::fabs(surfaces[0].th) > infinite_object;
    infinity_save saved;
    struct restorer {
        infinity_save& s;
        ~restorer() { s.restore(); }
    } restore_on_exit{saved};
    std::vector<ray_record> rays(9);
    double D = 0.0;
    if (at_infinity) {
        saved.save();
        lens_update(nullptr);
        if (const int r = retrace_stored_ray(); r != 0) return r;
        if (const int r = start_parabasal_ray(&rays[0], 0); r != 0) return r;
        compute_global_coordinates(0);
        double p0[3], p1[3];
        surface_point_to_global(start.S, &surfaces[0], p0);
        trace_to_next_surface(&rays[0], nullptr);
        if (rays[0].err != 0) return rays[0].err;
        const double at1[3] = {rays[0].x, rays[0].y, rays[0].z};
        surface_point_to_global(at1, &surfaces[1], p1);
        D = std::sqrt((p1[0] - p0[0]) * (p1[0] - p0[0]) + (p1[1] - p0[1]) * (p1[1] - p0[1]) +
                      (p1[2] - p0[2]) * (p1[2] - p0[2]));
    }
    if (!flag_test(flag::reference_ray_valid))
        if (const int r = retrace_stored_ray(); r != 0) return r;
    for (int index : {0, 1, 2, 3, 4, -1, -2, -3, -4})
        if (const int r = start_parabasal_ray(&rays[ray_place(index)], index); r != 0) return r;

    const surface_record& obj = surfaces[0];
    const double n0 = obj.rn ? obj.rn[rays[0].wvn] : 1.0;
    beam_set_medium(wavelengths[rays[0].wvn].wavelength, n0);
    double w01, z1, w02, z2;
    beam_from_input(w1, R1, w2, R2, theta, m2, &w01, &z1, &w02, &z2, at_infinity, D);
    if (first == 0) {
        if (at_infinity) {
            print_message(msg_inf);
            print_blanks(2);
        } else {
            print_formatted("%3d   ", 0);
        }
        for (double v : {w1, w2, theta, R1, R2}) echo_double(v);
        echo_double_end(theta);
        if (waists) {
            print_blanks(6);
            echo_double(w01);
            echo_double(w02);
            print_blanks(12);
            echo_double(z1);
            echo_double_end(z2);
        }
        print_newline();
    }

    int result = 0;
    int parabasal_error = 0;
    ray_record& c = rays[0];
    group_records group;
    // The two beam steps of one surface (or one step inside a group) from the nine rays as
    // they stand there, the row printed when `listed`; the result of the outgoing step.
    auto beam_steps = [&](ray_record* at, bool listed) {
        const double n = index_after(at[0]);
        parabasal_transfer_matrix(0, n, at);
        double sx = 0, sy = 0, phi = 0;
        if (beam_footprint(n, m2, &sx, &sy, &phi) != 0) sx = sy = phi = 0.0;
        if (std::fabs(phi) < 0.25) phi = 0.0;
        if (listed) {
            print_label(at[0]);
            echo_double(sy);
            echo_double(sx);
            echo_double(phi);
        }
        mat_copy(beam_transfer.m, beam_transfer.saved[0], 4, 4);
        parabasal_transfer_matrix(1, n, at);
        double Rx = 0, Ry = 0, psi = 0, w0x = 0, zx = 0, w0y = 0, zy = 0;
        const int r = beam_waist_and_curvature(n, m2, &Rx, &Ry, &psi, &w0x, &zx, &w0y, &zy);
        if (r != 0) Rx = Ry = psi = w0x = zx = w0y = zy = 0.0;
        if (std::fabs(psi) < 0.25) psi = 0.0;
        if (listed) {
            echo_double(Ry);
            echo_double(Rx);
            echo_double_end(psi);
            if (waists) {
                if (w0y <= -1.0 || w0x <= -1.0) {
                    print_message(msg_beam_has_no_waists);
                } else {
                    print_blanks(6);
                    echo_double(w0y);
                    echo_double(w0x);
                    print_blanks(12);
                    echo_double(zy);
                    echo_double_end(zx);
                }
            }
        }
        mat_copy(beam_transfer.m, beam_transfer.saved[1], 4, 4);
        return r;
    };
    while (c.sfc < lens.imsnbr) {
        if (c.err != 0) break;
        for (int k = 1; k < 9 && !parabasal_error; k++) parabasal_error = rays[k].err;
        if (parabasal_error) break;
        trace_to_next_surface(&c, nullptr);
        const bool entered_group = c.err == 0 && c.in_group == 1 && c.grp_member == 0;
        if (entered_group)
            if (const int r = record_central_ray(c, group); r != 0) return r;
        for (int k = 1; k < 9; k++) {
            if (entered_group) {
                group.walk(k, rays[k], false);
                if (rays[k].err == 0 && !same_group_path(group, k))
                    rays[k].err = msg_skew_beam_group_path;
            } else {
                trace_to_next_surface(&rays[k], nullptr);
            }
        }
        bool failed = false;
        for (const ray_record& r : rays) failed |= r.err != 0;
        if (failed) continue;

        if (group.held()) {
            // The entry and the member hits; the exit surface follows as any surface does.
            for (int k = 0; k + 1 < group.count; k++) {
                ray_record at[9];
                for (int j = 0; j < 9; j++) at[j] = group.rays[j][k];
                beam_steps(at, k == 0 || lens.gprt != 0);
                if (at[0].err != 0) {
                    // Grazing inside the group: the listing ends there.
                    c = at[0];
                    break;
                }
            }
            group.release();
            if (c.err != 0) continue;
        }
        result = beam_steps(rays.data(), c.sfc >= first && c.sfc <= last && c.grp_member <= 0);
    }
    // A ray that fails ends the listing with its error, the central one with its message.
    if (c.err != 0) {
        const int message = c.err == 1 ? msg_skew_beam_grazing : c.err;
        print_message(message, surface_of(c));
        print_newline();
        return message;
    }
    return parabasal_error != 0 ? (parabasal_error == 1 ? msg_skew_beam_grazing : parabasal_error)
                                : result;
}

void skew_beam_install() { command_table_install(slot::skew_gaussian_beam, skew_gaussian_beam); }
