#include "tolerance/iq/iq_followers.h"

#include <cmath>
#include <cstring>

#include "lens/lens_data.h"
#include "lens/surface_record.h"
#include "lens/tolerance_services.h"
#include "lens/update.h"
#include "optim/lens_items.h"
#include "optim/variable_record.h"
#include "tolerance/data/tolerance_records.h"
#include "tolerance/iq/pickup_links.h"
#include "tolerance/perturbation.h"

namespace {

constexpr double tiny = 1e-40;

// Lens items of the data that follow.
constexpr int item_cv = 1, item_cc = 2, item_th = 3, item_index = 5, item_vnumber = 6;

// A link of the set-up: surface t follows a source of its own (an entry up to the image
// surface number; larger entries mark sources).
bool linked(const std::vector<int32_t>& links, int t)
{
    if (t < 0 || t >= static_cast<int>(links.size())) return false;
    const int e = links[static_cast<size_t>(t)];
    return e != 0 && std::abs(e) <= lens.imsnbr;
}

// The surface whose medium a glass pick-up on t takes, through pick-ups of pick-ups and the
// mirrors that continue the medium in front of them.
int medium_source(int t)
{
    int s = t;
    for (int guard = 0; guard <= lens.imsnbr; ++guard) {
        const surface_record& sf = surfaces[s];
        if (sf.gltyp == medium_kind::pickup && surface_index_valid(sf.glpksn) && sf.glpksn != s)
            s = sf.glpksn;
        else if (sf.gltyp == medium_kind::mirror && s > 0) s = s - 1;
        else return s;
    }
    return s;
}

std::vector<double> followed_values(const tol_followed_data& d)
{
    std::vector<double> v;
    for (const int s : d.thicknesses) v.push_back(surfaces[s].th);
    for (const int s : d.curvatures) v.push_back(surfaces[s].cv);
    return v;
}

// The followers from the values of the followed data at the two sides (+step and -step of
// the item): half their difference, less the change `direct`(item, surface) that the item gives
// the datum itself (its own derivative has that already).
template <class Direct>
void add_moved(const tol_followed_data& d, const std::vector<double>& plus,
               const std::vector<double>& minus, Direct direct, std::vector<tol_follower>& out)
{
    size_t k = 0;
    const auto add = [&](int s, int item) {
        const double m = 0.5 * (plus[k] - minus[k]) - direct(item, s);
        ++k;
        if (std::fabs(m) > tiny)
            out.push_back({static_cast<int16_t>(s), static_cast<int16_t>(item), m});
    };
    for (const int s : d.thicknesses) add(s, item_th);
    for (const int s : d.curvatures) add(s, item_cv);
}

// The media that take the medium behind `surface` by a pick-up follow its index and V-number.
void add_media(const tol_followed_data& d, int item, int surface, double step,
               std::vector<tol_follower>& out)
{
    if (item != item_index && item != item_vnumber) return;
    for (const int t : d.media)
        if (t != surface && medium_source(t) == surface)
            out.push_back({static_cast<int16_t>(t), static_cast<int16_t>(item), step});
}

// The lens is put back exactly; what the runs keep about it stays as it was.
struct marks_kept {
    uint8_t marks[sizeof lens.tolerance_change_marks];
    marks_kept() { std::memcpy(marks, lens.tolerance_change_marks, sizeof marks); }
    ~marks_kept() { std::memcpy(lens.tolerance_change_marks, marks, sizeof marks); }
    marks_kept(const marks_kept&) = delete;
    marks_kept& operator=(const marks_kept&) = delete;
};

// Both sides of an axial motion of the surfaces a..b together: the space in front of a longer
// by the step, the thickness behind b shorter.
void axial_sides(const tol_followed_data& d, int a, int b, double step,
                 std::vector<double> sides[2])
{
    for (int k = 0; k < 2; ++k) {
        const double signed_step = k == 0 ? step : -step;
        const double front = surfaces[a - 1].th, back = surfaces[b].th;
        surfaces[a - 1].th = front + signed_step;
        if (b < lens.imsnbr) surfaces[b].th = back - signed_step;
        lens_update(nullptr);
        sides[k] = followed_values(d);
        surfaces[a - 1].th = front;
        surfaces[b].th = back;
    }
    lens_update(nullptr);
}

}  // namespace

tol_followed_data tol_followed_data_of_lens()
{
    tol_followed_data d;
    for (int s = 1; s <= lens.imsnbr; ++s) {
        const surface_record& sf = surfaces[s];
        const bool thickness = (sf.thtyp >= thickness_kind::pickup_plus &&
                                sf.thtyp <= thickness_kind::chief_height_solve) ||
                               sf.thtyp == thickness_kind::edge_solve;
        if (s < lens.imsnbr && thickness && !linked(tol_pickup_links.thickness, s))
            d.thicknesses.push_back(s);
        const bool curvature =
            sf.cvtyp == curvature_kind::pickup_plus || sf.cvtyp == curvature_kind::pickup_minus;
        if (curvature && !linked(tol_pickup_links.shape, s)) d.curvatures.push_back(s);
        if (s < lens.imsnbr && sf.gltyp == medium_kind::pickup &&
            !linked(tol_pickup_links.medium, s))
            d.media.push_back(s);
    }
    return d;
}

std::vector<tol_follower> tol_item_followers(const tol_followed_data& d, int code, int row,
                                             int run_code, const int* marks, int item, int surface,
                                             double step)
{
    std::vector<tol_follower> out;
    if (d.empty()) return out;
    add_media(d, item, surface, step, out);
    if (d.thicknesses.empty() && d.curvatures.empty()) return out;
    const marks_kept kept;
    std::vector<double> sides[2];
    if (code == tol_item::dzt || code == tol_item::ugt_dcz) {
        // the surface, or the item's range, moved along the axis alone
        int a = surface, b = surface;
        if (code == tol_item::ugt_dcz) {
            const user_tolerance_record& u = user_tolerance_table[row];
            a = u.ugt_fsn;
            b = u.ugt_lsn;
        }
        if (a < 1 || b < a || b > lens.imsnbr) return out;
        axial_sides(d, a, b, step, sides);
        add_moved(
            d, sides[0], sides[1],
            [&](int it, int t) {
                if (it != item_th) return 0.0;
                return (t == a - 1 ? step : 0.0) - (t == b && b < lens.imsnbr ? step : 0.0);
            },
            out);
        return out;
    }
    if (code > tol_item::vnt) return out;  // decentres and tilts
    tol_perturbation p;
    if (tol_perturbation_begin(p, code, row, marks, run_code) != 0) return out;
    bool inserted = false;
    for (const tol_undo_step& u : p.undo) inserted = inserted || !u.address;
    if (!inserted) {
        for (int k = 0; k < 2; ++k) {
            tol_perturbation_side(p, k == 0 ? 1 : -1);
            tol_perturbation_update(p);
            sides[k] = followed_values(d);
        }
    }
    tol_perturbation_end(p);
    if (inserted) return out;
    // The own datum of a radius or power item is the curvature; a thickness item's the thickness.
    const int own = code <= tol_item::spt ? item_cv : item;
    add_moved(
        d, sides[0], sides[1],
        [&](int it, int t) { return it == own && t == surface ? step : 0.0; }, out);
    return out;
}

std::vector<tol_follower> tol_variable_followers(const tol_followed_data& d,
                                                 const variable_record& v, double step, bool* held)
{
    std::vector<tol_follower> out;
    *held = false;
    const int s = v.surface;
    if (!surface_index_valid(s)) return out;
    for (const int t : d.thicknesses) *held = *held || (v.item_code == item_th && t == s);
    for (const int t : d.curvatures)
        *held = *held || ((v.item_code == item_cv || v.item_code == item_cc) && t == s);
    if (*held || d.empty()) return out;
    add_media(d, v.item_code, s, step, out);
    if (d.thicknesses.empty() && d.curvatures.empty()) return out;
    const marks_kept kept;
    variable_record own = v;
    const double value = lens_item_get(v.item_code, v.surface, v.sub_index);
    std::vector<double> sides[2];
    for (int k = 0; k < 2; ++k) {
        lens_item_set(&own, value + (k == 0 ? step : -step));
        lens_update(nullptr);
        sides[k] = followed_values(d);
    }
    lens_item_set(&own, value);
    lens_update(nullptr);
    add_moved(
        d, sides[0], sides[1],
        [&](int it, int t) { return it == v.item_code && t == s ? step : 0.0; }, out);
    return out;
}
