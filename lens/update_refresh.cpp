// The surface refresh of the lens update: pickups of special data, expansion of working
// coefficients, spline fits, the status word `srftyp` and the symmetry flags that special
// data break.
#include <cmath>

#include "lens/grin_storage.h"
#include "lens/coefficient_tables.h"
#include "lens/lens_data.h"
#include "lens/spline_surface.h"
#include "lens/update.h"
#include "lens/update_internal.h"
#include "lens/update_records.h"
#include "numeric/rotation.h"

namespace {

// Brings the derived state of one surface up to date after its data change. surface_refresh runs
// the steps chosen by a bit mask in a fixed order: the type is first set from curvature and conic
// constant, and later steps overwrite it where special data decide the shape. The code here only
// clears the lens-wide flags lensym, rotsym and plain_lens, so they need their starting values
// before a pass over the surfaces begins. Pickup and spline errors go to update_hold_error and do
// not stop the remaining steps.
constexpr double tiny = 1e-40;

void clear_symmetry()
{
    lens.lensym = 0;
    lens.rotsym = 0;
}

void refresh_diffractive(int n)
{
    surface_record& s = surfaces[n];
    if (!s.diffractive) return;
    const int source = s.diffractive->dfcsn;
    // Surface 0 cannot be a pickup source here; a source number of 0 or beyond the image surface
    // leaves the record's own data in use.
    if (source > 0 && source <= lens.imsnbr) {
        const int r = diffractive_pickup_apply(surfaces[source], s, source);
        if (r != 0) update_hold_error(r);
    }
    diffractive_record* d = s.diffractive;  // the pickup may have replaced the record
    if (!d) return;
    if (d->doe == diffractive_kind::xy_polynomial ||
        d->doe == diffractive_kind::xy_polynomial_abs ||
        d->doe == diffractive_kind::fringe_zernike || d->doe == diffractive_kind::user_phase)
        clear_symmetry();
    // Both Zernike kinds are expanded on each call, the other kinds only when their refresh mark
    // is set.
    if (d->refresh || d->doe == diffractive_kind::radial_zernike ||
        d->doe == diffractive_kind::fringe_zernike)
        diffractive_coefficients_expand(n);
    lens.plain_lens = 0;
}

// keep_plain is true for the object surface, whose asphere then leaves plain_lens as it was.
void refresh_asphere(int n, bool keep_plain)
{
    surface_record& s = surfaces[n];
    asphere_record* a = s.asphere;
    if (!a) return;
    const int kind = a->asp;
    if (kind == asphere_kind::xy_polynomial || kind == asphere_kind::fringe_zernike ||
        kind == asphere_kind::xy_polynomial_abs || kind == asphere_kind::numbered)
        clear_symmetry();
    if (a->refresh || kind == asphere_kind::radial_zernike || kind == asphere_kind::fringe_zernike)
        asphere_coefficients_expand(a, n);
    // These kinds drop any toric setting. The other kinds may set one instead, which
    // refresh_toric, running later, turns into a toric or cylinder type.
    if (kind == asphere_kind::biconic || kind == asphere_kind::radial_series_no_base ||
        kind == asphere_kind::xy_series_no_base || kind == asphere_kind::numbered) {
        s.srftyp = surface_type::based_asphere;
        s.toric = toric_kind::none;
        if (kind != asphere_kind::radial_series_no_base) lens.rotsym = 0;
    } else {
        s.srftyp = surface_type::polynomial_asphere;
        if (kind == asphere_kind::toric_x) s.toric = toric_kind::x_profile;
        if (kind == asphere_kind::toric_y) s.toric = toric_kind::y_profile;
    }
    if (!keep_plain) lens.plain_lens = 0;
}

// Result: 0, or a refresh error of the check or fit (the check's 1, nothing to fit, is 0).
int refresh_spline(int n)
{
    surface_record& s = surfaces[n];
    spline_record* sp = s.spline;
    if (!sp) return 0;
    // A check result of 1 leaves the type alone and counts as success, but plain_lens is cleared
    // even then.
    int r = spline_profile_check(sp);
    if (r == 0) {
        const bool solved = sp->kind == spline_kind::solved_profile;
        // A solved profile follows the surface curvature: if curvature[0] is 0.020 and cv has
        // become 0.025, the profile takes 0.025 and is fitted again. Without this test a changed
        // cv would leave the old fit in use.
        if (sp->refit || (solved && std::fabs(sp->curvature[0] - s.cv) > tiny)) {
            if (solved) sp->curvature[0] = s.cv;
            r = spline_profile_fit(sp);
            if (r == 0) {
                // A successful fit removes the cross curvature and toric kind, so the toric step
                // does not replace the spline type set below.
                s.cvx = 0.0;
                s.toric = toric_kind::none;
            }
        }
        s.srftyp = surface_type::spline;
    } else if (r == 1) {
        r = 0;
    }
    lens.plain_lens = 0;
    return r;
}

void refresh_toric(surface_record& s, bool keep_plain)
{
    if (!s.toric) return;
    // The surface is a cylinder when the curvature across its profile is exactly zero. A y profile
    // with cv 0.01 and cvx 0 is a cylinder, an x profile with the same values a toric.
    const bool cylinder = (s.toric == toric_kind::y_profile && s.cvx == 0.0) ||
                          (s.toric == toric_kind::x_profile && s.cv == 0.0);
    s.srftyp = cylinder ? surface_type::cylinder : surface_type::toric;
    if (!keep_plain) lens.plain_lens = 0;
    lens.rotsym = 0;
}

void refresh_user_sag(surface_record& s)
{
    if (s.user_surface && s.user_surface->ustyp == user_surface_kind::supplies_sag)
        s.srftyp = surface_type::user_sag;
}

void refresh_special_apertures(int n)
{
    surface_record& s = surfaces[n];
    if (!s.special_apertures) return;
    for (int j = 0; j < s.numsap; j++) {
        special_aperture_entry& e = s.special_apertures[j];
        // The pickup comes first so that the symmetry tests and the winding below see the values
        // it brings in.
        if (e.pickup_surface > 0 && e.pickup_letter != ' ') special_aperture_pickup(n, j);
        if (e.atp == aperture_shape::quadrilateral) {
            clear_symmetry();
        } else if (e.atp == aperture_shape::triangle) {
            // A triangle keeps lensym only when its second corner has x = 0 and the other two
            // mirror each other in x, such as ax1 = -5, ax2 = 0, avx3 = 5.
            if (e.ax2 != 0.0 || std::fabs(e.avx3 + e.ax1) > tiny) clear_symmetry();
            else lens.rotsym = 0;
        } else if (std::fabs(e.ax2 + e.ax1) > tiny || std::fabs(e.aan) > 0.0) {
            clear_symmetry();
        }
        // This relies on the order of the shape constants: shapes below triangle have no corner
        // winding.
        if (e.atp < aperture_shape::triangle) {
            e.winding = 0;
        } else {
            // The sign of this cross product of the edges from corner 1 to corners 2 and 3 gives
            // the turning direction. Corners (0,0), (0,1), (1,0) give w = 1 and winding 1, which
            // is clockwise with y up; corners on one line give 0.
            const double w =
                (e.ay2 - e.ay1) * (e.avx3 - e.ax1) - (e.avy3 - e.ay1) * (e.ax2 - e.ax1);
            e.winding = w > 0.0 ? 1 : 0;
        }
    }
}

// The crystal axis of a birefringent medium: taken over with a medium pickup, normalised,
// and the symmetry it breaks.
void refresh_crystal_axis(int n)
{
    surface_record& s = surfaces[n];
    birefringence_record* b = s.birefringence;
    if (!b) return;
    if (s.gltyp == medium_kind::pickup) {
        int source = s.glpksn;
        // A mirror has no medium of its own to copy, so the source becomes the surface before n,
        // or the group's first surface when n lies behind it in a nonsequential group.
        if (source >= 0 && source <= lens.imsnbr && surfaces[source].gltyp == medium_kind::mirror) {
            const int first = s.grptype == group_kind::nonsequential ? group_first_surface(n) : 0;
            source = (first > 0 && n > first) ? first : n - 1;
        }
        // The range is tested again because the replacement n - 1 can be -1.
        if (source >= 0 && source <= lens.imsnbr && surfaces[source].birefringence) {
            const birefringence_record& from = *surfaces[source].birefringence;
            b->cak = from.cak;
            b->cal = from.cal;
            b->cam = from.cam;
            b->bry = from.bry;
        }
    }
    const double q = b->cak * b->cak + b->cal * b->cal + b->cam * b->cam;
    double ux = 0.0, uy = 1.0, uz = 0.0;
    // An axis of practically zero length cannot be normalised, so the y axis is stored instead.
    if (q < tiny) {
        b->cak = 0.0;
        b->cal = 1.0;
        b->cam = 0.0;
    } else {
        // The entered components stay as given and only axis[] is normalised: (3, 0, 4) gives q =
        // 25 and the axis (0.6, 0, 0.8).
        const double len = q == 1.0 ? 1.0 : std::sqrt(q);
        ux = b->cak / len;
        uy = b->cal / len;
        uz = b->cam / len;
    }
    b->axis[0] = ux;
    b->axis[1] = uy;
    b->axis[2] = uz;
    // An axis along z keeps both flags, and one along x or elsewhere in the y-z plane loses only
    // rotsym. An x component combined with y or z loses both.
    if (ux != 0.0) {
        lens.rotsym = 0;
        if (uy != 0.0 || uz != 0.0) lens.lensym = 0;
    } else if (uy != 0.0) {
        lens.rotsym = 0;
    }
    lens.plain_lens = 0;
}

void refresh_symmetry_records(const surface_record& s)
{
    if (s.user_surface || s.eikonal_data || s.interferogram) clear_symmetry();
    if (const hologram_record* h = s.hologram) {
        // An x offset of either hologram point breaks both symmetries, a y offset only the
        // rotational one.
        if (std::fabs(h->hx1) > tiny || std::fabs(h->hx2) > tiny) clear_symmetry();
        if (std::fabs(h->hy1) > tiny || std::fabs(h->hy2) > tiny) lens.rotsym = 0;
    }
    if (s.grin) {
        if (s.grin->gdt == grin_kind::user_per_wavelength || s.grin->gdt == grin_kind::user)
            clear_symmetry();
        if (s.grin->gdt == grin_kind::elliptical) lens.rotsym = 0;
    }
}

// The tilt of a gradient medium placed by its own decentres and tilts: the rotation matrix
// from gta .. gtc and the symmetry it breaks.
void refresh_grin_tilt(grin_record& g)
{
    if (g.gt == 0) g.gt = 1;
    const int kind = rotation_from_tilt_angles(g.gta, g.gtb, &g.gtc, g.rotation, g.gt);
    g.rotation_kind = static_cast<uint8_t>(kind);
    if (kind == 0) {
        // Indices 0, 4 and 8 are the diagonal, so this writes an exact identity matrix.
        for (int i = 0; i < 9; ++i) g.rotation[i] = i % 4 == 0 ? 1.0 : 0.0;
    } else if (kind == 1) {
        // Kind 1 leaves x unchanged: its row and column are set exactly, while elements 4, 5, 7
        // and 8 stay as computed by the call.
        g.rotation[0] = 1.0;
        g.rotation[1] = g.rotation[2] = g.rotation[3] = g.rotation[6] = 0.0;
    }
    if (g.gdx != 0.0 || kind == 2) lens.lensym = 0;
    if (kind != 0 || g.gdx != 0.0 || g.gdy != 0.0) lens.rotsym = 0;
}

void refresh_plain(const surface_record& s)
{
    if (s.hologram || s.user_surface || s.grin || s.profile || s.interferogram || s.dor != 0 ||
        s.frn || s.rod || s.array_mark || s.grptype == group_kind::nonsequential || s.eikonal_data)
        lens.plain_lens = 0;
}

void refresh_arrays(const surface_record& s)
{
    if (s.lens_array && s.lens_array->ary_typ == 2) lens.lensym = 0;
    if (s.gsp != 0.0 || s.array_mark) lens.rotsym = 0;
}

}  // namespace

void srftyp_basic(surface_record& s)
{
    // The last match wins, so a nonzero cc gives a conic whatever the curvature. Special-data
    // steps overwrite this result and must run after it.
    s.srftyp = surface_type::plane;
    if (std::fabs(s.cv) > tiny) s.srftyp = surface_type::sphere;
    if (s.cc != 0.0) s.srftyp = surface_type::conic;
}

// An invalid surface number is ignored. A mask without refresh_b_status keeps the present srftyp
// unless a chosen step replaces it.
void surface_refresh(int n, unsigned steps)
{
    if (!surface_index_valid(n)) return;
    surface_record& s = surfaces[n];
    const bool object = n == 0;
    if (steps & refresh_b_status) srftyp_basic(s);
    if (steps & refresh_c_diffractive) refresh_diffractive(n);
    if (steps & refresh_d_asphere) refresh_asphere(n, object);
    if (steps & refresh_e_spline) {
        const int r = refresh_spline(n);
        if (r != 0) update_hold_error(r);
    }
    if (steps & refresh_f_toric) refresh_toric(s, object);
    if (steps & refresh_g_user_sag) refresh_user_sag(s);
    if (steps & refresh_h_apertures) refresh_special_apertures(n);
    if ((steps & refresh_i_jones) && s.jones) jones_matrix_from_polar(s.jones);
    if (steps & refresh_j_crystal) refresh_crystal_axis(n);
    if (steps & refresh_k_symmetry) refresh_symmetry_records(s);
    if (steps & refresh_l_plain) refresh_plain(s);
    if (steps & refresh_m_arrays) refresh_arrays(s);
    // This runs after the asphere, spline, toric and user-sag steps, so it overrides the type they
    // chose.
    if ((steps & refresh_n_interferogram) && n >= 1 && s.interferogram &&
        s.interferogram->data_meaning == 0)
        s.srftyp = surface_type::polynomial_asphere;
    if ((steps & refresh_o_grin_tilt) && s.grin && s.grin->placed) refresh_grin_tilt(*s.grin);
}
