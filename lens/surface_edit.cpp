// Setters of single surface data (curvature, thickness, conic, aperture, the simple
// aspheric coefficients) and the lookups of optimisation variables that drive a surface.
// They store what they are given; the next lens update restores consistency.
#include <cmath>

#include "lens/lens_data.h"
#include "lens/editing_services.h"
#include "lens/optimisation_services.h"

void surface_set_curvature_solve(int s, int kind, int source, double value, double curvature)
{
    if (!surface_index_valid(s)) return;
    surface_record& sr = surfaces[s];
    if (sr.cvtyp == curvature_kind::spline_pair_first ||
        sr.cvtyp == curvature_kind::spline_pair_second) {  // a solved spline pair keeps its kind
        sr.cv = curvature;
        return;
    }
    sr.cvtyp = static_cast<uint8_t>(kind);
    sr.cvpksn = static_cast<int16_t>(source);
    if (kind == curvature_kind::none || kind == curvature_kind::element_bound ||
        kind == curvature_kind::test_glass)
        sr.cv = curvature;
    if (sr.cvtyp != curvature_kind::none) sr.cvdat = value;
}

void surface_set_thickness_solve(int s, int kind, int source1, int source2, double value1,
                                 double value2, double thickness)
{
    if (!surface_index_valid(s)) return;
    surface_record& sr = surfaces[s];
    sr.thtyp = static_cast<uint8_t>(kind);
    sr.thpksn1 = static_cast<int16_t>(source1);
    sr.thpksn2 = static_cast<int16_t>(source2);
    if (kind == thickness_kind::none || kind == thickness_kind::element_bound) sr.th = thickness;
    if (sr.thtyp != thickness_kind::none) sr.thdat = value1;
    if (sr.thtyp == thickness_kind::edge_solve) sr.thdat2 = value2;
}

void surface_set_conic(int s, double conic)
{
    if (!surface_index_valid(s)) return;
    if (surfaces[s].cvtyp == curvature_kind::pickup_plus ||
        surfaces[s].cvtyp == curvature_kind::pickup_minus)
        surface_clear_curvature_pickup(s);
    surfaces[s].cc = conic;
}

void surface_set_aperture(int s, int kind, int source, double radius)
{
    if (!surface_index_valid(s)) return;
    surface_record& sr = surfaces[s];
    // The object surface's aperture is the object height, which the lens update sets: it is
    // never solved from the rays nor picked up, and a lens file has no line for it otherwise.
    if (s == 0 && (kind == aperture_kind::solved || kind == aperture_kind::pickup)) {
        kind = aperture_kind::given;
        source = 0;
    }
    sr.aptyp = static_cast<uint8_t>(kind);
    sr.appksn = static_cast<int16_t>(source);
    sr.ap = std::fabs(radius);
}

void surface_set_asphere_coef(int s, int order, double coefficient)
{
    if (!surface_index_valid(s)) return;
    if (surfaces[s].cvtyp == curvature_kind::pickup_plus ||
        surfaces[s].cvtyp == curvature_kind::pickup_minus)
        surface_clear_curvature_pickup(s);
    const asphere_record* a = surfaces[s].asphere;
    int r = 0;
    if (!a || (a->asp != asphere_kind::plain && a->asp != asphere_kind::numbered))
        r = surface_make_asphere(s, 0, 0);
    asphere_record* rec = surfaces[s].asphere;
    if (!rec || r != 0) return;
    int index = -1;
    switch (order) {
    case 4: index = 2; break;
    case 6: index = 3; break;
    case 8: index = 4; break;
    case 10: index = 5; break;
    default: break;
    }
    // User coefficient i belongs to the power 2i; a kind-101 record may hold fewer.
    if (index >= 0 && index < rec->user_count) rec->user[index] = coefficient;
    rec->refresh = 1;
}

static uint8_t variable_find(int s, int* index, bool (*matches)(int code))
{
    if (!variable_table) return 0;
    for (int i = 0; i <= last_variable && i < variable_capacity; i++) {
        const variable_record& v = variable_table[i];
        if (matches(v.item_code) && (v.configuration == 0 || v.configuration == lens.cfg) &&
            v.surface == s) {
            *index = i;
            return 1;
        }
    }
    return 0;
}

uint8_t variable_find_cv(int s, int* index)
{
    return variable_find(s, index, [](int code) { return code == 1; });
}

uint8_t variable_find_th(int s, int* index)
{
    return variable_find(s, index, [](int code) { return code == 3; });
}

uint8_t variable_find_glass(int s, int* index)
{
    return variable_find(s, index, [](int code) { return code == 5 || code == 6; });
}
