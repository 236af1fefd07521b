// Reversing and inverting a run of surfaces. A reversed run is the same glass used the other
// way round: every surface takes the data of its mirror position with its curvatures negated,
// every medium moves with the space it fills, solves and pickups inside the run are dropped
// and every reference to a surface of the run is renumbered. Records move by their pointers.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "editing/entry_common.h"
#include "editing/beside_surfaces_entry.h"
#include "lens/grin_storage.h"
#include "lens/lens_data.h"
#include "lens/media_used_glass.h"
#include "lens/optimisation_services.h"
#include "lens/tolerance_services.h"
#include "runtime/dispatch.h"
#include "runtime/flags.h"
#include "runtime/messages.h"
#include "runtime/preferences.h"
#include "runtime/text_output.h"
#include "runtime/result_codes.h"
#include "messages/lens_entry_3.h"

namespace {

// Axial coefficients up to this size count as zero when grin_media_reverse looks for an axial
// gradient.
constexpr double tiny = 1e-40;

// Both ends belong to the run.
bool in_run(int s, int a, int b) { return s >= a && s <= b; }

// A null v ends the loop at once, so a record without the array can be passed.
void negate(double* v, int n)
{
    for (int k = 0; v && k < n; ++k) v[k] = -v[k];
}

// Negates the sag terms of the aspheric and profile records and marks them changed.
void negate_profiles(surface_record& s)
{
    // The terms change in place, through pointers. Each record must therefore be negated once per
    // command; a second pass would restore the old signs.
    if (asphere_record* a = s.asphere) {
        negate(a->user, a->user_count);
        negate(a->working, a->working_count);
        a->refresh = 1;
    }
    if (spline_record* p = s.spline) {
        negate(p->kind == 13 ? p->ss : p->abcz, p->point_count);
        p->refit = 1;
    }
    // Diffractive data are only marked for refresh; no term is negated here.
    if (s.diffractive) s.diffractive->refresh = 1;
}

// The data that belong to the surface itself and move with it.
void take_surface_data(surface_record& d, const surface_record& s)
{
    // Pointers are handed over, not the records behind them. The source must be a copy taken
    // before the run was changed, and each source must serve one destination, or two surfaces
    // would share a record. cv, cvx and fcv are missing here because the caller sets them with
    // their signs changed.
    d.note_text = s.note_text;
    d.coating_name = s.coating_name;
    d.coating = s.coating;
    d.cc = s.cc;
    d.ccx = s.ccx;
    d.toric = s.toric;
    d.ap = s.ap;
    d.apchk = s.apchk;
    d.gor = s.gor;
    d.gsp = s.gsp;
    d.gbo = s.gbo;
    d.gdp = s.gdp;
    d.frn = s.frn;
    d.fcc = s.fcc;
    d.asi = s.asi;
    d.tir = s.tir;
    d.drw = s.drw;
    d.grptype = s.grptype;
    d.grpcode = s.grpcode;
    d.numsap = s.numsap;
    d.special_apertures = s.special_apertures;
    d.diffractive = s.diffractive;
    d.asphere = s.asphere;
    d.spline = s.spline;
    d.tolerances = s.tolerances;
    d.profile = s.profile;
    d.jones = s.jones;
    d.luf_record = s.luf_record;
    d.interferogram = s.interferogram;
    d.user_surface = s.user_surface;
}

// The data of the space after a surface: thickness and the medium that fills it.
void take_space(surface_record& d, const surface_record& s)
{
    // As with the surface data, the pointers move and the records stay where they are, so s must
    // be an old copy. The thickness keeps its sign, as the space is only passed through the other
    // way.
    d.th = s.th;
    std::copy(s.glass_name, s.glass_name + sizeof s.glass_name, d.glass_name);
    d.gltyp = s.gltyp;
    d.tce = s.tce;
    d.itn = s.itn;
    d.rod = s.rod;
    d.element_drawing = s.element_drawing;
    d.grin = s.grin;
    d.birefringence = s.birefringence;
    // The resolved indices go with the medium until the update resolves it again; a
    // reversed gradient medium reads its base index from them.
    d.rn = s.rn;
    d.nsq_rn = s.nsq_rn;
    d.table_glass_values = s.table_glass_values;
    d.catalog_transmittance = s.catalog_transmittance;
    d.nsq_itn = s.nsq_itn;
}

// Solves and pickups of a moved surface are dropped; the kinds that an element from the
// catalog holds stay when the data they hold came along.
void reset_solves(surface_record& d, const surface_record& surface_from,
                  const surface_record* space_from)
{
    // space_from is null when no space moves along, as for the last surface of a reversed run and
    // for inversion; the thickness kind is then judged from d itself. surfaces_invert passes one
    // record as both d and surface_from, so each kind has to be read before it is overwritten.
    d.glpksn = 0;
    const uint8_t cv_kind = surface_from.cvtyp;
    d.cvtyp = cv_kind == curvature_kind::element_bound || cv_kind == curvature_kind::test_glass
                  ? cv_kind
                  : uint8_t(curvature_kind::none);
    d.cvpksn = 0;
    d.cvdat = 0.0;
    if (space_from)
        d.thtyp = space_from->thtyp == thickness_kind::element_bound
                      ? uint8_t(thickness_kind::element_bound)
                      : uint8_t(thickness_kind::none);
    else if (d.thtyp != thickness_kind::element_bound) d.thtyp = thickness_kind::none;
    d.thpksn1 = d.thpksn2 = 0;
    d.thdat = d.thdat2 = 0.0;
    d.appksn = 0;
    d.aptyp = surface_from.aptyp == aperture_kind::element_bound
                  ? uint8_t(aperture_kind::element_bound)
                  : uint8_t(aperture_kind::given);
}

// Codes of configuration items, variables and operand parts that belong to the space after
// their surface, so that they follow the space rather than the surface.
bool config_space_code(int code)
{
    return code == 1106 || code == 1107 || (code >= 1171 && code <= 1216) || code == 1267 ||
           code == 1268 || code == 1270 || code == 1271;
}
// Codes whose real values change sign with the run. Reversing and inverting both use this list, so
// a code added here affects both commands.
bool config_negated_code(int code)
{
    switch (code) {
    case 1103:
    case 1105:
    case 1110:
    case 1111:
    case 1112:
    case 1113:
    case 1120:
    case 1140:
    case 1143:
    case 1156:
    case -1156: return true;
    default: return false;
    }
}
// Codes 102 to 107 follow the space for variables only, while 108 does so for operand parts as
// well.
bool lens_item_space_code(int code, bool operand)
{
    return code == 3 || code == 5 || code == 6 || (code >= 39 && code <= 81) ||
           (code >= 102 && code <= 108 && (!operand || code == 108));
}

// In a run from 3 to 7, surface 3 goes to 7, 4 to 6, and 5 stays. Applying it twice gives s back.
int mirrored(int s, int a, int b) { return a + b - s; }

// Sets the medium of surface s to a table glass of the given per-wavelength indices, as the
// medium command would with the indices typed.
int set_indices_medium(int s, const char* name, const std::vector<double>& n)
{
    // The glass call is given a made-up argument list: an integer, the name, then one real per
    // wavelength, so three indices make five arguments. The dispatcher state is saved here because
    // the command being run still needs its own arguments afterwards.
    value_record** saved_list = dispatcher.arg_list;
    const int saved_count = dispatcher.arg_count;
    const int saved_command = dispatcher.current_command;
    // Sized once and never grown, since the list below holds pointers into it. Both must live
    // until the glass call returns.
    std::vector<value_record> records(2 + n.size());
    records[0].kind = value_kind::integer;
    records[0].given = 1;
    records[1].kind = value_kind::text;
    records[1].given = 1;
    records[1].pointer = const_cast<char*>(name);
    for (size_t k = 0; k < n.size(); ++k) {
        records[2 + k].kind = value_kind::real;
        records[2 + k].given = 1;
        records[2 + k].real_value = n[k];
    }
    std::vector<value_record*> list;
    for (value_record& r : records) list.push_back(&r);
    dispatcher.arg_list = list.data();
    dispatcher.arg_count = static_cast<int>(list.size());
    output_switch_scope quiet(0);
    const int r = surface_set_glass(s, medium_kind::table_glass, name, 0);
    quiet.end();
    dispatcher.arg_list = saved_list;
    dispatcher.arg_count = saved_count;
    dispatcher.current_command = saved_command;
    return r;
}

// Multiplying before dividing keeps each step a whole number: for k = 4 and m = 2, c goes 1, 3, 6.
double binomial(int k, int m)
{
    double c = 1.0;
    for (int t = 1; t <= m; ++t) c = c * (k - m + t) / t;
    return c;
}

// Re-expresses the gradient media of spaces a..b-1 from their other end. base[s] holds the
// indices at the start of the medium now after s (the indices it had before it moved).
void grin_media_reverse(int a, int b, const std::vector<std::vector<double>>& base)
{
    const int count = std::min(lens.numw, max_wavelengths());
    // Stops before b, because the medium after b is outside the run and does not move. Thickness
    // and gradient data are read from the surfaces, so the spaces must already be in their new
    // places.
    for (int i = a; i < b; ++i) {
        surface_record& s = surfaces[i];
        grin_record* g = s.grin;
        if (!g) continue;
        const double th = s.th;
        char name[16];
        std::snprintf(name, sizeof name, "GLASS%d", i);
        const std::vector<double>& nb = base[static_cast<size_t>(i - a)];
        double** t = g->wavelength_tables;
        switch (g->gdt) {
        case grin_kind::axial_radial:
        case grin_kind::elliptical:
        case grin_kind::sinusoidal:
        case grin_kind::tapered: {
            bool axial = false;
            // Slots 4 to 7 hold the axial terms of first to fourth degree. If none is above the
            // threshold, the index along the axis is the same at both ends and the base indices
            // can stay.
            for (int slot = 4; t && slot < 8; ++slot)
                for (int w = 0; w < count; ++w)
                    if (std::fabs(t[slot][w]) > tiny) axial = true;
            if (axial) {
                std::vector<double> far(static_cast<size_t>(count));
                for (int w = 0; w < count; ++w) {
                    const double c1 = t[4][w], c2 = t[5][w], c3 = t[6][w], c4 = t[7][w];
                    // The axial polynomial at z = th gives the index at the far end, which is the
                    // new start. With a base of 1.5, th = 2, c1 = 0.01 and c2 = 0.001 it is 1.524.
                    // This has to use the coefficients before the loop below rewrites them.
                    far[w] = nb[w] + th * (c1 + th * (c2 + th * (c3 + th * c4)));
                }
                set_indices_medium(i, name, far);
                // Replaces z by th - z and collects powers. In the same example c1 becomes -0.014
                // and c2 stays 0.001, so at z = 2 the new polynomial gives 1.524 - 0.028 + 0.004 =
                // 1.5, the old start.
                for (int w = 0; w < count; ++w) {
                    const double c1 = t[4][w], c2 = t[5][w], c3 = t[6][w], c4 = t[7][w];
                    t[4][w] = -(c1 + 2 * c2 * th + 3 * c3 * th * th + 4 * c4 * th * th * th);
                    t[5][w] = c2 + 3 * c3 * th + 6 * c4 * th * th;
                    t[6][w] = -(c3 + 4 * c4 * th);
                    t[7][w] = c4;
                }
            }
            if (g->gdt == grin_kind::sinusoidal) g->svf += g->svp * th;
            if (g->gdt == grin_kind::tapered) {
                // tao must take the old tas before its sign turns. With tao = 1, tas = 0.1 and th
                // = 5 they become 1.5 and -0.1, which leads back to 1 at the other end.
                g->tao += g->tas * th;
                g->tas = -g->tas;
            }
            break;
        }
        case grin_kind::spherical: {
            // The distance to the centre at the start less that at the far end: sgc = 10 and th =
            // 4 give 10 - 6 = 4. It needs the old sgc, which is replaced below.
            const double z = std::fabs(g->sgc) - std::fabs(th - g->sgc);
            std::vector<double> far(static_cast<size_t>(count));
            for (int w = 0; t && w < count; ++w)
                far[w] = nb[w] + z * (t[0][w] + z * (t[1][w] + z * (t[2][w] + z * t[3][w])));
            if (t) set_indices_medium(i, name, far);
            // A position measured from one end is th minus that position from the other, so 10
            // with th = 4 becomes -6.
            g->sgc = th - g->sgc;
            break;
        }
        case grin_kind::maxwell_fisheye:
        case grin_kind::luneburg: g->sgc = th - g->sgc; break;
        case grin_kind::grid:
        case grin_kind::measured_profile: {
            // The twelve coefficients start at 16 for a grid and at 0 for a measured profile,
            // hence the minimum counts of 28 and 12. A missing or shorter array leaves the medium
            // as it is.
            double* p =
                g->coefficients ? g->coefficients + (g->gdt == grin_kind::grid ? 16 : 0) : nullptr;
            if (!p || g->coefficient_count < (g->gdt == grin_kind::grid ? 28 : 12)) break;
            double q[12];
            // Expands the polynomial p(1 - x) in powers of x, which runs the profile from its
            // other end. With p[0] = 1.7, p[1] = -0.1 and the rest 0, q[0] is 1.6 and q[1] is 0.1.
            for (int m = 0; m < 12; ++m) {
                double sum = 0.0;
                for (int k = m; k < 12; ++k) sum += binomial(k, m) * p[k];
                q[m] = (m % 2 ? -1.0 : 1.0) * sum;
            }
            std::copy(q, q + 12, p);
            // What was left beyond the medium becomes the new offset: gmz = 10, goz = 2 and th = 5
            // give 3, and reversing again gives 2.
            g->goz = (g->gmz - g->goz) - th;
            std::string glass(s.glass_name);
            // Cuts trailing blanks. For a name of blanks only, the search returns npos, npos + 1
            // wraps to 0 and the whole text is erased, which the next test catches.
            glass.erase(glass.find_last_not_of(' ') + 1);
            if (glass.empty()) {
                set_indices_medium(i, name, std::vector<double>(static_cast<size_t>(count), q[0]));
                break;
            }
            char& last = glass.back();
            // A final N becomes P and a final P becomes N; other names stay as they are.
            last = last == 'N' ? 'P' : last == 'P' ? 'N' : last;
            int catalog = 0;
            char padded[11];
            glass_name_store(padded, glass.c_str());
            // If the catalog lacks the changed name, the medium keeps that name but gets q[0], the
            // value at its new start, for each wavelength.
            if (find_glass(padded, &catalog) >= 0) {
                lens.media_changed = 1;
                surface_set_glass(i, medium_kind::catalog_glass, glass.c_str(), 0);
            } else {
                set_indices_medium(i, glass.c_str(),
                                   std::vector<double>(static_cast<size_t>(count), q[0]));
            }
            break;
        }
        default: break;
        }
    }
}

// Makes configuration items, variables and operand parts follow the data they refer to. Surface
// items go to the mirror position and space items to one place before it.
void renumber_references(int a, int b)
{
    for (int k = 0; config_items && k < lens.config_item_count; ++k) {
        config_item& c = config_items[k];
        if (!in_run(c.surface, a, b)) continue;
        c.surface = mirrored(c.surface, a, b);
        if (config_negated_code(c.item_code) && c.value_kind == config_value_kind::real)
            c.value.d = -c.value.d;
        // For a run from 3 to 7, an item of the space after 4 is mirrored to 6 and then moved to
        // 5. An item of the space after 7 is mirrored to 3 and sent back to 7, because that space
        // does not move.
        if (config_space_code(c.item_code)) c.surface = c.surface == a ? b : c.surface - 1;
    }
    for (int k = 0; variable_table && k <= last_variable; ++k) {
        variable_record& v = variable_table[k];
        if (v.item_code == 0 || !in_run(v.surface, a, b)) continue;
        int s = mirrored(v.surface, a, b);
        if (lens_item_space_code(v.item_code, false)) s = s == a ? b : s - 1;
        v.surface = static_cast<int16_t>(s);
    }
    // The surface numbers have just changed, so the table is sorted again.
    if (last_variable >= 0) sort_variables();
    for (int k = 0; operand_components && k < 2 * oprmax; ++k) {
        operand_component& o = operand_components[k];
        // Only parts of kind 1 with a subcode below 122 have their surface renumbered.
        if (o.kind != 1 || o.subcode >= 122 || !in_run(o.surface, a, b)) continue;
        int s = mirrored(o.surface, a, b);
        if (lens_item_space_code(o.subcode, true)) s = s == a ? b : s - 1;
        o.surface = static_cast<int16_t>(s);
    }
    if (oprnbr > 0) operand_plan_stale = 1;
}

// The common ending of both commands: the update (later while lens entry is open) and the
// stale marks, which are set on every return.
int order_finish(int r)
{
    if (r == 0) {
        entry_changed(true);
        // While lens entry is open the update is left for later, but a command from a sheet
        // updates at once.
        const bool later = flag_test(flag::lens_entry) && !from_sheet();
        if (!later) r = entry_update();
    }
    tol_mark_all_stale();
    return r;
}

}  // namespace

// Only looks and changes nothing, so it has to run before surfaces_reverse. It returns 0 or the
// message of the first obstacle; *surface is the number that message needs, or -1 if it takes
// none.
int reverse_range_check(int a, int b, int* surface)
{
    *surface = -1;
    auto refuse = [&](int msg, int s) {
        *surface = s;
        return msg;
    };
    for (int s = a; s <= b; ++s) {
        const surface_record& r = surfaces[s];
        if (r.hologram) return refuse(msg_surface_holds_hologram_run_cannot, s);
        if (r.decenter) return refuse(msg_surface_decentred_tilted_run_cannot, s);
        if (r.boundary) return refuse(msg_surface_holds_boundary_data_run, s);
        if (r.user_surface && r.user_surface->ustyp == 1)
            return refuse(msg_surface_user_defined_surface_traces, s);
        if (r.grin && r.grin->gt == 1) return refuse(msg_gradient_medium_after_surface_user, s);
        if (r.grptype == group_kind::nonsequential) return msg_run_holds_non_sequential_group;
        if (r.eikonal_data) return refuse(msg_surface_holds_eikonal_run_cannot, s);
        if (r.lens_array) return refuse(msg_surface_starts_lens_array_run, s);
        if (r.gltyp == medium_kind::mirror || r.gltyp == medium_kind::pickup)
            return refuse(msg_surface_reflects_picks_up_medium, s);
        // A reference from inside the run to one of its own surfaces is refused too, since
        // renumber_references does not touch dfcsn.
        if (r.diffractive && in_run(r.diffractive->dfcsn, a, b))
            return refuse(msg_diffractive_data_surface_refer_surface, s);
    }
    // A group may lie wholly inside the run, where its ends are exchanged. A run with an entering
    // surface but no leaving one, or the reverse, would cut the group.
    bool entry = false, exit = false;
    for (int s = a; s <= b; ++s) {
        if (surfaces[s].grptype == group_kind::none) continue;
        entry |= surfaces[s].grpcode == group_position::enters;
        exit |= surfaces[s].grpcode == group_position::leaves;
    }
    if (entry != exit) return msg_run_holds_only_one_end;
    // Looks behind the run for pickups from it, which would read another surface's data after the
    // move. Thickness is tested on s - 1 so that the space after b is covered as well. Surfaces
    // before a are not searched.
    for (int s = b + 1; s <= lens.imsnbr; ++s) {
        const surface_record& p = surfaces[s - 1];
        // Relies on the thickness pickup kinds being numbered without a gap from pickup_plus to
        // distance_pickup_minus.
        if (p.thtyp >= thickness_kind::pickup_plus &&
            p.thtyp <= thickness_kind::distance_pickup_minus &&
            (in_run(p.thpksn1, a, b) || in_run(p.thpksn2, a, b)))
            return refuse(msg_thickness_surface_picks_up_from, s - 1);
        const surface_record& r = surfaces[s];
        if ((r.cvtyp == curvature_kind::pickup_plus || r.cvtyp == curvature_kind::pickup_minus) &&
            in_run(r.cvpksn, a, b))
            return refuse(msg_curvature_surface_picks_up_from, s);
        if (r.aptyp == aperture_kind::pickup && in_run(r.appksn, a, b))
            return refuse(msg_aperture_surface_picks_up_from, s);
        if (r.gltyp == medium_kind::pickup && in_run(r.glpksn, a, b))
            return refuse(msg_medium_surface_picks_up_from, s);
        for (int k = 0; r.special_apertures && k < r.numsap; ++k)
            if (in_run(r.special_apertures[k].pickup_surface, a, b))
                return refuse(msg_special_aperture_surface_picks_up, s);
        if (r.diffractive && in_run(r.diffractive->dfcsn, a, b))
            return refuse(msg_diffractive_data_surface_refer_surface, s);
    }
    return 0;
}

// Expects a range that reverse_range_check has accepted. Surfaces a to b change places, but only
// the spaces a to b - 1 between them do; the thickness and medium after b stay with b.
void surfaces_reverse(int a, int b)
{
    for (int s = a; s <= b; ++s) {
        // Done before the copies are taken, because take_surface_data brings the group codes over
        // from those copies.
        uint8_t& g = surfaces[s].grpcode;
        if (g == group_position::enters) g = group_position::leaves;
        else if (g == group_position::leaves) g = group_position::enters;
    }
    // Copies of a..b as they were; every surface then takes its mirror's data from them.
    const std::vector<surface_record> old(surfaces + a, surfaces + b + 1);
    auto at = [&](int s) -> const surface_record& { return old[static_cast<size_t>(s - a)]; };
    const int count = std::min(lens.numw, max_wavelengths());
    std::vector<std::vector<double>> base(static_cast<size_t>(b - a + 1));
    for (int s = a; s <= b; ++s) {
        surface_record& d = surfaces[s];
        const surface_record& m = at(mirrored(s, a, b));
        d.cv = -m.cv;
        d.cvx = -m.cvx;
        d.fcv = -m.fcv;
        take_surface_data(d, m);
        const surface_record* space = nullptr;
        // Between 3 and 7, surface 3 takes the space that was after 6, and surface 6 the one that
        // was after 3.
        if (s < b) {
            space = &at(a + b - 1 - s);
            take_space(d, *space);
            std::vector<double>& nb = base[static_cast<size_t>(s - a)];
            // Keeps the starting indices now, since grin_media_reverse gives media new ones later.
            // A medium without resolved indices counts as 1.0.
            for (int w = 0; w < count; ++w) nb.push_back(space->rn ? space->rn[w] : 1.0);
        }
        // Must follow take_surface_data, so that the sign changes reach the records this surface
        // now holds.
        negate_profiles(d);
        reset_solves(d, m, space);
    }
    // reset_solves lets b keep an element-bound thickness kind when no space came along; here that
    // is dropped too.
    surfaces[b].thtyp = thickness_kind::none;
    // The configuration copies of the records move with them: those of a gradient medium
    // with its space, the others with their surface.
    for (int t = 0; t < side_table_count; ++t) {
        surface_side_row* rows = surface_side_table[t];
        if (!rows) continue;
        // Copied first, because rows written early in the loop are sources for later ones.
        const std::vector<surface_side_row> was(rows + a, rows + b + 1);
        const bool space = t == side_grin;
        for (int s = a; s <= (space ? b - 1 : b); ++s)
            rows[s] = was[static_cast<size_t>((space ? a + b - 1 - s : a + b - s) - a)];
    }
    lens.media_changed = 1;
    grin_media_reverse(a, b, base);
    renumber_references(a, b);
}

// Turns the run into its mirror image in place: curvatures, thicknesses and sag terms change sign.
// The surfaces keep their numbers, so references to them need no renumbering.
void surfaces_invert(int a, int b)
{
    for (int s = a; s <= b; ++s) {
        surface_record& r = surfaces[s];
        r.cv = -r.cv;
        r.cvx = -r.cvx;
        r.th = -r.th;
        negate_profiles(r);
        const int16_t medium_source = r.glpksn;  // inverting keeps the medium pickup
        reset_solves(r, r, nullptr);
        r.glpksn = medium_source;
    }
    lens.media_changed = 1;
    for (int k = 0; config_items && k < lens.config_item_count; ++k) {
        config_item& c = config_items[k];
        if (!in_run(c.surface, a, b) || c.value_kind != config_value_kind::real) continue;
        const int code = c.item_code;
        // Codes 1106 and 1107 change sign only when inverting; reversing moves these items but
        // keeps their values.
        if (config_negated_code(code) || code == 1106 || code == 1107) c.value.d = -c.value.d;
    }
}

// Checks the range and its contents before anything is changed. Each way out goes through
// order_finish, refusals included.
int reverse_surfaces_cmd()
{
    entry_lens_ready();
    const int first = arg_integer(0, 0);
    // With one number the run is that single surface. The numbers may come in either order: 7 3
    // means the same as 3 7.
    const int second = arg_integer(1, first);
    const int a = std::min(first, second), b = std::max(first, second);
    if (a < 1 || b >= lens.imsnbr) {
        format_message(msg_run_range, 1, lens.imsnbr - 1);
        return order_finish(result_message_in_buffer);
    }
    int surface = -1;
    if (const int r = reverse_range_check(a, b, &surface); r != 0) {
        // Only a message that names a surface gets the number; -1 means there is none to insert.
        if (surface >= 0) format_message(r, surface);
        else format_message(r);
        return order_finish(result_message_in_buffer);
    }
    surfaces_reverse(a, b);
    if (!from_sheet()) {
        print_message(msg_surfaces_reversed, a, b);
        print_newline();
    }
    return order_finish(0);
}

int invert_surfaces_cmd()
{
    entry_lens_ready();
    const int first = arg_integer(0, 0);
    const int second = arg_integer(1, first);
    const int a = std::min(first, second), b = std::max(first, second);
    // Unlike reversing, inverting admits surface 0 and the last surface, and makes no check of
    // what the run holds.
    if (a < 0 || b > lens.imsnbr) {
        format_message(msg_run_range, 0, lens.imsnbr);
        return order_finish(result_message_in_buffer);
    }
    surfaces_invert(a, b);
    if (!from_sheet()) {
        print_message(msg_surfaces_inverted, a, b);
        print_newline();
    }
    return order_finish(0);
}
