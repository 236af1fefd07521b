/*
 * Passes the lens's editing calls through the table editing_service, and does the work directly on
 * the surfaces and the lens when the entry is null. An installed function replaces the fallback
 * entirely and is called before the index check, so it receives n exactly as passed.
 * surface_free_profile has no entry of its own: it checks n itself and then frees through
 * profile_data_free.
 */
#include "lens/editing_services.h"

#include "lens/lens_data.h"
#include "lens/special_data.h"
#include "lens/surface_record.h"
#include "numeric/memory.h"
#include "runtime/service_tables.h"

int cursnbr = 0;

editing_services editing_service;

void editing_services_empty(std::vector<std::string>& out)
{
    // An entry added to the table must be named here too, or its absence goes unreported.
    VK_LIST_EMPTY(out, editing_service, VK_ENTRY(clear_curvature_pickup),
                  VK_ENTRY(clear_thickness_pickup), VK_ENTRY(clear_aperture_pickup),
                  VK_ENTRY(clear_thickness_solve), VK_ENTRY(drop_null_coordinates),
                  VK_ENTRY(profile_data_free), VK_ENTRY(config_weights_free));
}

void surface_clear_curvature_pickup(int n)
{
    if (editing_service.clear_curvature_pickup) return editing_service.clear_curvature_pickup(n);
    if (!surface_index_valid(n)) return;
    surfaces[n].cvtyp = curvature_kind::none;
    surfaces[n].cvpksn = 0;
    surfaces[n].cvdat = 0.0;
}

void surface_clear_thickness_pickup(int n)
{
    if (editing_service.clear_thickness_pickup) return editing_service.clear_thickness_pickup(n);
    if (!surface_index_valid(n)) return;
    surfaces[n].thtyp = thickness_kind::none;
    surfaces[n].thpksn1 = surfaces[n].thpksn2 = 0;
    surfaces[n].thdat = surfaces[n].thdat2 = 0.0;
}

void surface_clear_aperture_pickup(int n)
{
    if (editing_service.clear_aperture_pickup) return editing_service.clear_aperture_pickup(n);
    if (!surface_index_valid(n)) return;
    surfaces[n].aptyp = aperture_kind::given;
    surfaces[n].appksn = 0;
}

void surface_clear_thickness_solve(int n)
{
    if (editing_service.clear_thickness_solve) return editing_service.clear_thickness_solve(n);
    if (!surface_index_valid(n)) return;
    surface_record& s = surfaces[n];
    // Other kinds, such as a pickup, must survive this call, so only the three solve kinds reach
    // the clearing below.
    if (s.thtyp != thickness_kind::marginal_height_solve &&
        s.thtyp != thickness_kind::chief_height_solve && s.thtyp != thickness_kind::edge_solve)
        return;
    s.thtyp = thickness_kind::none;
    s.thpksn1 = s.thpksn2 = 0;
    s.thdat = s.thdat2 = 0.0;
}

void surface_drop_null_coordinates(int n, int update)
{
    if (editing_service.drop_null_coordinates)
        return editing_service.drop_null_coordinates(n, update);
    if (!surface_index_valid(n) || !surfaces[n].decenter) return;
    const decenter_record* d = surfaces[n].decenter;
    const double values[] = {d->dcx, d->dcy, d->dcz, d->tla, d->tlb,
                             d->tlc, d->tox, d->toy, d->toz};
    // One nonzero value keeps the record; a NaN compares unequal to zero and keeps it too.
    for (double v : values)
        if (v != 0.0) return;
    // Nine zeros may still belong to a pickup, whose source number would be lost with the record.
    if (d->pickup_source != 0) return;
    mem_free(surfaces[n].decenter);
    surfaces[n].decenter = nullptr;
}

void profile_data_free(spline_record* rec)
{
    if (editing_service.profile_data_free) return editing_service.profile_data_free(rec);
    spline_record_free(rec);
}

void surface_free_profile(int n)
{
    if (!surface_index_valid(n)) return;
    profile_data_free(surfaces[n].spline);
    // The callee receives only a copy of the pointer, so the surface's own must be cleared here.
    surfaces[n].spline = nullptr;
}

void config_weights_free()
{
    if (editing_service.config_weights_free) return editing_service.config_weights_free();
    mem_free(lens.config_weights);
    lens.config_weights = nullptr;
    lens.config_weight_count = 0;
}
