/*
 * Owns the table of polarization entries and asks it for a ray's ellipse values; whether a ray is
 * polarized at all is decided by the lens parameters alone.
 */
#include "raytrace/evaluation/polarization_link.h"

#include "lens/condition_records.h"
#include "lens/lens_data.h"
#include "lens/surface_record.h"
#include "runtime/service_tables.h"

ray_polarization_services ray_polarization{};

void ray_polarization_services_empty(std::vector<std::string>& out)
{
    VK_NOTE_EMPTY(out, ray_polarization, setup);
    VK_NOTE_EMPTY(out, ray_polarization, setup_ray);
    VK_NOTE_EMPTY(out, ray_polarization, ray_start);
    VK_NOTE_EMPTY(out, ray_polarization, surface_step);
    VK_NOTE_EMPTY(out, ray_polarization, print);
    VK_NOTE_EMPTY(out, ray_polarization, ellipse);
    VK_NOTE_EMPTY(out, ray_polarization, intensity);
}

bool ray_polarization_on()
{
    return lens.polarization_params && lens.polarization_params->pzrt != 0;
}

void ray_polarization_values(const ray_record* ray, double out[5])
{
    // Cleared first, so an empty entry leaves five zeros in out, not the caller's old contents.
    for (int i = 0; i < 5; ++i) out[i] = 0.0;
    if (ray_polarization.ellipse) ray_polarization.ellipse(ray, out);
}
