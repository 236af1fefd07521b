/*
 * Gives lens surfaces their refractive indices by pointing them at arrays with one value per
 * wavelength. A walk from object to image picks a source by medium kind: glasses and air use
 * arrays owned by the used-glass table, while mirrors and pickups borrow the pointer of another
 * surface. The walk must run upwards, because a mirror copies from an earlier surface that has to
 * be resolved already. As surfaces share the table's arrays, new wavelengths need only a
 * recomputation in place, not another walk.
 */
#include "lens/media_resolve.h"

#include "lens/glass_catalog.h"
#include "lens/glass_dispersion.h"
#include "lens/glass_env.h"
#include "lens/media_used_glass.h"
#include "lens/surface_record.h"
#include "lens/tolerance_services.h"
#include "lens/update.h"
#include "numeric/memory.h"
#include "messages/glass.h"
#include "messages/runtime_tables.h"

#include <cstring>

namespace {

// The index array goes first, since its address is held only in the record. The null pointer then
// tells later code that the surface has no birefringence.
void free_birefringence(surface_record& s)
{
    if (!s.birefringence) return;
    mem_free(s.birefringence->rne);
    mem_free(s.birefringence);
    s.birefringence = nullptr;
}

// The medium before a mirror at s: the group's entry surface inside a group, else s - 1.
int mirror_source(int s, int group_entry)
{
    // With group entry 4, a mirror at 7 takes its medium from 4, but a mirror at 4 itself takes it
    // from 3. Surface 0 gives -1, which callers must test for.
    return group_entry != 0 && s > group_entry ? group_entry : s - 1;
}

// Table or model glass (kinds 0, 6, 3, 7).
int resolve_definition(surface_record& s, bool model)
{
    int base = 0;
    int r =
        model ? model_glass_lookup(s.glass_name, &base) : table_glass_lookup(s.glass_name, &base);
    // The miss code is capacity + 1, which no record index can reach. Both error codes are tested
    // before the sign of r is given a meaning.
    if (r == used_glass_capacity() + 1) return msg_medium_unresolved;
    if (r == glass_indices_no_memory) return msg_no_memory;
    if (r >= 0) {
        used_glass_record& rec = used_glasses[r];
        s.rn = rec.rn;
        s.table_glass_values = used_glasses[base].definition.values;
        if (!model) s.gltyp = medium_kind::table_glass_matched;
        rec.thermal_kind = 0;
        rec.transmission_kind = 0;
    } else {
        // A negative r encodes the definition's index: r = -4 stands for record 3. Its listed
        // values are then copied into a new record for this surface.
        base = -1 - r;
        if (used_glass_count >= used_glass_capacity() && !used_glass_grow())
            return msg_media_no_memory;
        // References into the table are taken only now, because growing it can move the records.
        int n = used_glass_count;
        used_glass_record& copy = used_glasses[n];
        const used_glass_record& def = used_glasses[base];
        std::memcpy(copy.name, s.glass_name, sizeof copy.name);
        int count = glass_lens_conditions().count;
        for (int k = 0; k < count; ++k) copy.rn[k] = def.definition.values[k];
        // The copy has no formula, so later recomputations keep the copied indices.
        copy.formula_kind = formula_none;
        copy.thermal_kind = 0;
        copy.transmission_kind = 0;
        // Counted only once the record is filled, so a failed growth leaves the table as it was.
        ++used_glass_count;
        s.rn = copy.rn;
        s.gltyp = model ? 3 : 0;
    }
    s.catalog_transmittance = nullptr;
    return 0;
}

// Makes a deep copy: the surface gets its own index array, so either surface can later free its
// record without touching the other. An existing record is reused and overwritten.
int copy_birefringence(surface_record& s, const birefringence_record& src)
{
    if (!s.birefringence) {
        auto* rec =
            static_cast<birefringence_record*>(mem_alloc_array(1, sizeof(birefringence_record)));
        if (!rec) return msg_no_memory;
        std::memset(rec, 0, sizeof *rec);
        rec->rne = static_cast<double*>(mem_alloc_array(glass_max_wavelengths(), sizeof(double)));
        // The record is attached to the surface only after both allocations succeed, so no surface
        // ends up with a record that lacks its index array.
        if (!rec->rne) {
            mem_free(rec);
            return msg_no_memory;
        }
        s.birefringence = rec;
    }
    birefringence_record& dst = *s.birefringence;
    std::memcpy(dst.name, src.name, sizeof dst.name);
    int count = glass_lens_conditions().count;
    for (int k = 0; k < count; ++k) dst.rne[k] = src.rne[k];
    dst.cak = src.cak;
    dst.cal = src.cal;
    dst.cam = src.cam;
    dst.kind = src.kind;
    dst.formula = src.formula;
    dst.bry = src.bry;
    if (src.kind == 2) {
        // Formula 3 carries three coefficients, formulas 1 and 2 carry six. For other formulas
        // nothing is copied.
        int n = src.formula == 3 ? 3 : (src.formula == 1 || src.formula == 2) ? 6 : 0;
        for (int i = 0; i < n; ++i) dst.coefficients[i] = src.coefficients[i];
    }
    return 0;
}

}  // namespace

void extraordinary_indices(birefringence_record* b)
{
    // Only kind 2 is computed from a formula; for other kinds the stored indices stay as they are.
    if (!b || b->kind != 2 || !b->rne) return;
    extraordinary_indices_at(b->formula, b->coefficients, glass_lens_conditions(), b->rne);
}

// Expects surfaces in ascending order when the whole lens is resolved. On failure it returns at
// once, before the extraordinary indices are computed.
int surface_medium_resolve(int n, int group_entry)
{
    surface_record& s = surfaces[n];
    switch (s.gltyp) {
    case medium_kind::table_glass:
    case medium_kind::table_glass_matched: {
        int r = resolve_definition(s, false);
        if (r != 0) return r;
        break;
    }
    case medium_kind::model_glass:
    case medium_kind::element_model_glass: {
        int r = resolve_definition(s, true);
        if (r != 0) return r;
        break;
    }
    case medium_kind::air:
    case medium_kind::element_air: {
        // The lookup may rewrite the surface's glass name in place when the name has been replaced
        // by a newer one.
        int r = catalog_glass_medium(s.glass_name);
        if (r < 0) return msg_medium_unresolved;
        s.rn = used_glasses[r].rn;
        used_glasses[r].thermal_kind = 0;
        used_glasses[r].transmission_kind = 0;
        s.catalog_transmittance = nullptr;
        free_birefringence(s);
        break;
    }
    case medium_kind::catalog_glass:
    case medium_kind::element_catalog_glass: {
        int r = catalog_glass_medium(s.glass_name);
        if (r < 0) return msg_medium_unresolved;
        s.rn = used_glasses[r].rn;
        s.catalog_transmittance = used_glasses[r].transmittance;
        break;
    }
    case medium_kind::mirror: {
        int src = mirror_source(n, group_entry);
        // A mirror at surface 0 outside a group has nothing before it, so its index pointer is
        // left alone.
        if (src < 0) break;
        s.rn = surfaces[src].rn;
        s.catalog_transmittance = surfaces[src].catalog_transmittance;
        s.itn = surfaces[src].itn;
        free_birefringence(s);
        break;
    }
    case medium_kind::pickup: {
        int pick = s.glpksn;
        if (pick < 0 || pick > lens.imsnbr) break;
        std::memcpy(s.glass_name, surfaces[pick].glass_name, sizeof s.glass_name);
        // A picked-up mirror stands for the medium in front of it, so the copy goes back to that
        // surface instead.
        int src =
            surfaces[pick].gltyp == medium_kind::mirror ? mirror_source(pick, group_entry) : pick;
        if (src < 0) break;
        const surface_record& from = surfaces[src];
        s.rn = from.rn;
        s.tce = from.tce;
        s.catalog_transmittance = from.catalog_transmittance;
        s.itn = from.itn;
        if (from.birefringence) {
            int r = copy_birefringence(s, *from.birefringence);
            if (r != 0) return r;
        }
        break;
    }
    case medium_kind::tolerancing_array: s.rn = tolerance_index_array; break;
    default: break;
    }
    // Runs after the switch so that it sees the record as the case left it, including one just
    // copied by a pickup.
    if (s.birefringence) extraordinary_indices(s.birefringence);
    return 0;
}

void resolve_surface_media()
{
    // Zero means outside a group. The entry is recorded before its surface is resolved and cleared
    // only after the leaving surface is, so a mirror on the leaving surface still counts as
    // inside.
    int group_entry = 0;
    for (int n = 0; n <= lens.imsnbr; ++n) {
        const surface_record& s = surfaces[n];
        if (s.grptype == group_kind::nonsequential && s.grpcode == group_position::enters)
            group_entry = n;
        int r = surface_medium_resolve(n, group_entry);
        if (r != 0) {
            glass_error_box(r);
            return;
        }
        if (s.grptype == group_kind::nonsequential && s.grpcode == group_position::leaves)
            group_entry = 0;
    }
}

void recompute_used_glasses()
{
    int count = glass_lens_conditions().count;
    // Starts at 1 because record 0 is AIR, whose indices are fixed at 1.0.
    for (int i = 1; i < used_glass_count; ++i) {
        used_glass_record& r = used_glasses[i];
        glass_indices(r, count, r.rn);
        if (r.transmission_kind == 1) transmittance_interpolate(r);
    }
    // The surface table may not exist yet, while the glass table can already be in use.
    if (!surfaces) return;
    for (int n = 0; n <= lens.imsnbr; ++n)
        if (surfaces[n].birefringence) extraordinary_indices(surfaces[n].birefringence);
}

void private_catalog_reloaded()
{
    const glass_catalog_block& block = glass_catalogs[private_catalog];
    bool in_use = false;
    for (int i = 0; i < block.count; ++i) {
        const glass_record& rec = block.records[i];
        int u = used_catalog_glass_find(rec.name);
        // Skips glasses the lens does not use (-1) and AIR (0).
        if (u <= 0) continue;
        used_glass_record& r = used_glasses[u];
        // a glass whose new data cannot be used keeps its previous data
        used_glass_record check{};
        if (const int fault = read_glass_details(rec.position, private_catalog, check)) {
            glass_error_box(fault, rec.name);
            continue;
        }
        // The trial read succeeded, so the same data is now read into the live record.
        read_glass_details(rec.position, private_catalog, r);
        if (surfaces) {
            for (int n = 0; n < lens.imsnbr; ++n)
                if (std::strncmp(surfaces[n].glass_name, rec.name, glass_name_length) == 0)
                    in_use = true;
        }
    }
    // One update after the loop serves all reloaded glasses, however many of them are on surfaces.
    if (in_use) {
        lens.indices_changed = 1;
        lens_update(nullptr);
    }
}
