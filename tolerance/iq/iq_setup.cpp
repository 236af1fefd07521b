/*
 * Readies the surfaces for a tolerancing run and finds what the light meets twice. tol_iq_setup
 * first makes the records and global frames available, then walks the surfaces: where a pickup
 * coincides in space with its source, or a mirror takes the medium before it, the link goes into
 * tol_pickup_links and the follower's default tolerances become zero. Chains are shortened next,
 * and sources are marked last because the marks share the entries with the links.
 */
#include "tolerance/iq/iq_setup.h"

#include <cmath>
#include <cstdlib>
#include <vector>

#include "lens/lens_data.h"
#include "lens/surface_record.h"
#include "lens/tolerance_services.h"
#include "raytrace/geometry/global_coords.h"
#include "numeric/memory.h"
#include "tolerance/iq/pickup_links.h"
#include "tolerance/data/tolerance_records.h"
#include "messages/runtime_tables.h"

namespace {

constexpr double tiny = 1e-40;
constexpr double same_place = 1e-10;

bool same_vertex(int a, int b)
{
    for (int i = 0; i < 3; i++)
        if (std::fabs(surfaces[a].global_frame[i][3] - surfaces[b].global_frame[i][3]) > same_place)
            return false;
    return true;
}

// The dot product of the two surfaces' local z axes, and whether they are parallel or
// antiparallel.
bool axes_aligned(int a, int b, double* dot)
{
    double d = 0.0;
    for (int i = 0; i < 3; i++)
        d += surfaces[a].global_frame[i][2] * surfaces[b].global_frame[i][2];
    *dot = d;
    // Both axes are unit vectors, so the product is 1 when parallel and -1 when antiparallel.
    return std::fabs(std::fabs(d) - 1.0) < same_place;
}

// Kind 2 (the datum minus the source) reverses the sense when the axes agree, kind 1 when
// they are opposed.
int signed_link(int source, double dot, int kind)
{
    // For example, source 3 with kind 2 and a dot product of 1 gives -3; kind 1 gives 3.
    const bool reversed = (dot >= 0.0 && kind == 2) || (dot < 0.0 && kind == 1);
    return reversed ? -source : source;
}

// Zeroes only fields still at their default, so a tolerance that was given explicitly survives on
// a follower.
void zero_unset(tolerance_record* t, std::initializer_list<int> fields)
{
    if (!t) return;
    for (const int f : fields)
        if (t->modes[f] == tol_mode::by_default) {
            t->values[f] = 0.0;
            t->modes[f] = tol_mode::set;
        }
}

bool valid_source(int s, int image) { return s >= 1 && s <= image; }

// One level of chains: a link to a surface that has its own link takes that surface's target.
void resolve_chains(std::vector<int32_t>& links, bool magnitude_only)
{
    const int image = static_cast<int>(links.size()) - 1;
    // Reading from a copy keeps the result independent of surface order: each link moves exactly
    // one step.
    const std::vector<int32_t> before = links;
    for (int s = 1; s <= image; s++) {
        const int l = before[static_cast<size_t>(s)];
        if (l == 0 || std::abs(l) > image) continue;
        const int t = before[static_cast<size_t>(std::abs(l))];
        if (t == 0 || std::abs(t) > image) continue;
        // Signs multiply along the chain: with links[8] = -6 and links[6] = 4, surface 8 ends at
        // -4. Media have no sense, so they keep the magnitude.
        if (magnitude_only) links[static_cast<size_t>(s)] = std::abs(t);
        else links[static_cast<size_t>(s)] = (l < 0) != (t < 0) ? -std::abs(t) : std::abs(t);
    }
}

// A source with k later followers holds image + k.
void count_sources(std::vector<int32_t>& links)
{
    const int image = static_cast<int>(links.size()) - 1;
    std::vector<int> followers(static_cast<size_t>(image + 1), 0);
    for (int s = 1; s <= image; s++) {
        const int l = std::abs(links[static_cast<size_t>(s)]);
        // Only sources ahead of their follower are counted.
        if (l >= 1 && l < s) followers[static_cast<size_t>(l)]++;
    }
    // With image 10 and surfaces 7 and 9 following 4, entry 4 becomes 12. This replaces any link
    // the source itself had.
    for (int s = 0; s < image; s++)
        if (followers[static_cast<size_t>(s)] > 0)
            links[static_cast<size_t>(s)] = image + followers[static_cast<size_t>(s)];
}

}  // namespace

int tol_iq_setup()
{
    const int image = lens.imsnbr;
    tol_pickup_links = {};
    tol_pickup_links.shape.assign(static_cast<size_t>(image + 1), 0);
    tol_pickup_links.thickness.assign(static_cast<size_t>(image + 1), 0);
    tol_pickup_links.medium.assign(static_cast<size_t>(image + 1), 0);
    if (numugt > 0) tol_items_normalise();
    std::vector<int> marks(static_cast<size_t>(image + 1), 0);
    mark_lens_elements(marks.data(), image);
    // same_vertex and axes_aligned read the global frames, so these must be current before the
    // loop.
    compute_global_coordinates(-1);
    for (int s = 1; s <= image; s++)
        if (!tol_record_ensure(s)) return msg_no_memory;
    auto& shape = tol_pickup_links.shape;
    auto& thickness = tol_pickup_links.thickness;
    auto& medium = tol_pickup_links.medium;
    for (int s = 1; s <= image; s++) {
        const surface_record& sf = surfaces[s];
        tolerance_record* t = sf.tolerances;
        // Class defaults come before the link tests, which would otherwise have their zeros to
        // compete with.
        if (s < image) tol_record_apply_class_defaults(s, marks.data());
        double dot = 0.0;
        if ((sf.cvtyp == 1 || sf.cvtyp == 2) && std::fabs(sf.cvdat) < tiny &&
            valid_source(sf.cvpksn, image)) {
            const int src = sf.cvpksn;
            if (same_vertex(src, s) && axes_aligned(src, s, &dot)) {
                shape[static_cast<size_t>(s)] = signed_link(src, dot, sf.cvtyp);
                using namespace tol_field;
                zero_unset(t, {spt, irt, dct, tlt, dxt, tbt, cdx, cdy, cca, ccb});
            }
        }
        if ((sf.thtyp == 1 || sf.thtyp == 2) && std::fabs(sf.thdat) < tiny && s < image &&
            valid_source(sf.thpksn1, image)) {
            const int src = sf.thpksn1;
            // Gap s runs backwards over gap src, so its far end, s + 1, must lie on the near end
            // of the source gap.
            if (same_vertex(s + 1, src) && axes_aligned(src, s, &dot)) {
                thickness[static_cast<size_t>(s)] = signed_link(src, dot, sf.thtyp);
                zero_unset(t, {tol_field::tht});
            }
        }
        if (sf.gltyp == medium_kind::mirror) {
            // On surface 1 this stores 0, which means no link.
            medium[static_cast<size_t>(s)] = s - 1;
            // The medium after s is the source's medium crossed in reverse, so s must lie where
            // that medium ended, at surface glpksn + 1.
            zero_unset(t, {tol_field::rnt, tol_field::vnt});
        } else if (sf.gltyp == medium_kind::pickup && valid_source(sf.glpksn, image - 1) &&
                   same_vertex(s, sf.glpksn + 1) && axes_aligned(s, sf.glpksn + 1, &dot)) {
            medium[static_cast<size_t>(s)] = sf.glpksn;
            zero_unset(t, {tol_field::rnt, tol_field::vnt});
        }
    }
    // Must precede the counting, whose marks above the image number would hide links from the
    // chain step.
    resolve_chains(shape, false);
    resolve_chains(thickness, false);
    resolve_chains(medium, true);
    count_sources(shape);
    count_sources(thickness);
    count_sources(medium);
    if (tolerance_record* t = surfaces[image].tolerances) {
        using namespace tol_field;
        for (const int f : {cdx, cdy, cca, ccb, caa, cab}) t->values[f] = 0.0;
    }
    return 0;
}
