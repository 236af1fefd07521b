// Weak stand-ins for the services of lens/update_neighbours.h whose owners have not built
// them yet; the owner's definition replaces each at link time.
#include <cmath>

#include "lens/lens_data.h"
#include "lens/neighbour_calls.h"
#include "lens/update_neighbours.h"

#define VK_WEAK __attribute__((weak))

// Mode, rotation and symmetry of the decentre/tilt record; no pickups or references.
VK_WEAK int decenter_tilt_update(int s)
{
    if (!surface_index_valid(s) || !surfaces[s].decenter) return 0;
    surface_record& sr = surfaces[s];
    decenter_record& d = *sr.decenter;
    if (d.dt == 0) d.dt = 1;
    const int kind = rotation_from_tilt_angles(d.tla, d.tlb, &d.tlc, d.rotation, sr.ben ? 0 : d.dt);
    d.rotation_kind = static_cast<uint8_t>(kind);
    if (kind == 0)
        for (int i = 0; i < 9; i++) d.rotation[i] = (i % 4 == 0) ? 1.0 : 0.0;
    if (d.dcx != 0.0 || kind == 2) lens.lensym = 0;
    if (kind != 0 || d.dcx != 0.0 || d.dcy != 0.0) lens.rotsym = 0;
    return 0;
}

VK_WEAK void return_coordinates_update(int) {}

VK_WEAK void special_aperture_pickup(int, int) {}

// The curvature, conic and toric data of the source; special records are not copied.
VK_WEAK int curvature_pickup_apply(surface_record* S, surface_record* T)
{
    if (!S || !T) return 0;
    if (T->cvtyp == 2) {
        T->cv = T->cvdat - S->cv;
        if (S->toric || S->srftyp == 8) T->cvx = -S->cvx;
    } else {
        T->cv = T->cvdat + S->cv;
        if (S->toric || S->srftyp == 8) T->cvx = S->cvx;
    }
    T->cc = S->cc;
    T->ccx = S->ccx;
    T->toric = S->toric;
    return 0;
}

VK_WEAK int diffractive_pickup_apply(surface_record*, surface_record*, int) { return 0; }

// Amplitude-phase pairs (phases in degrees) into complex entries.
VK_WEAK void jones_matrix_from_polar(jones_record* rec)
{
    if (!rec) return;
    const double pairs[4][2] = {
        {rec->jaa, rec->jpa}, {rec->jab, rec->jpb}, {rec->jac, rec->jpc}, {rec->jad, rec->jpd}};
    for (int i = 0; i < 4; i++) {
        const double phi = std::fmod(pairs[i][1] * 0.017453292519943295, 6.283185307179586);
        rec->matrix[i][0] = pairs[i][0] * std::cos(phi);
        rec->matrix[i][1] = pairs[i][0] * std::sin(phi);
    }
}

VK_WEAK uint8_t ref_surface_path_simple()
{
    if (lens.rfs < 2) return 0;
    for (int i = 0; i < lens.rfs && i <= lens.imsnbr; i++) {
        const surface_record& s = surfaces[i];
        if (s.eikonal_data || s.lens_array || s.rod || s.grptype == 1) return 0;
        if (s.user_surface && s.user_surface->ustyp == 1) return 0;
    }
    return 1;
}

// Annealing is not built yet: no variable is set from a parameter vector.
VK_WEAK int asa_apply_curvature_param(const double*, surface_record*) { return 0; }
VK_WEAK int asa_apply_thickness_param(const double*, surface_record*) { return 0; }
VK_WEAK int lens_item_set(variable_record*, double) { return 0; }

// Coatings are not built yet: nothing to load; the coating code clears its flag.
VK_WEAK int load_lens_coatings()
{
    lens.coatings_changed = 0;
    return 0;
}
VK_WEAK int coating_index_tables() { return 0; }
