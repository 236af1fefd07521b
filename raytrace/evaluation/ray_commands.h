// The ray-trace commands of the command language: the reference ray listing, the single-ray
// listing, the ray list into array variables and the ray fan.
#pragma once

struct ray_record;

int ref_ray_cmd();          // commands 1307, 1308, 1310
int trace_ray_print_cmd();  // commands 1312 to 1316
int ray_fan_cmd();          // command 1317
// The most rays of a fan listing, and how many rays it traces between two polls of the abort
// key (a fan of many rays stops as the other long listings do).
constexpr int max_fan_listing_rays = 2'000'001;
constexpr int fan_rays_per_poll = 256;
int trace_ray_list_cmd();  // command 1309

// Runs the lens update when the lens changed since the last one, as every ray command does
// before it traces; 0, or -9998 with the failure formatted with the surface where it stopped.
int ray_commands_update_lens();

// Puts the four handlers and those of the geometry commands into the command table.
void raytrace_commands_install();

// " (WAVELENGTH n)" when the current wavelength is not the first, then the end of the line.
void print_wavelength_tag();
// Map the ray's fy, fx from [-1, 1] onto the pupil bounds of ray-set field point i.
void map_pupil_to_field_bounds(int i, ray_record* ray);

// Row printers of the single-ray listing.
void print_object_ray_row(const ray_record* ray, int full, int global, int numbered);
void print_surface_ray_row(ray_record* ray, int full, int global, int numbered, int efficiency,
                           double previous);
