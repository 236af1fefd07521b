// The polarization trace of the single-ray listings and the ray operands. It is built above
// the ray trace (polar/), which keeps the command thread's trace state; these entries run it
// for one ray at a time in the order set-up, start, one step per surface, read-out.
#pragma once

#include <string>
#include <vector>

struct ray_record;

struct ray_polarization_services {
    // Sets the trace up for the current field point and reference ray; 0 or a message
    // number. Null: 0, nothing traced.
    int (*setup)() = nullptr;
    // Sets it up for the object point (x, y, z) at wavelength index w; 0 or a message number.
    // Null: 0.
    int (*setup_ray)(int w, double x, double y, double z) = nullptr;
    // Starts the polarization of a ray just started at the object; 0 or -10 (the ray runs
    // at right angles to the chief ray). Null: 0.
    int (*ray_start)(const ray_record* ray) = nullptr;
    // Carries it across the surface the ray has just reached, with the lens's absorption
    // switch. Null: nothing.
    void (*surface_step)(ray_record* ray) = nullptr;
    // Prints the ray's polarization line of the listing. Null: nothing.
    void (*print)(const ray_record* ray) = nullptr;
    // Intensity, degree of polarization, ellipticity, orientation and handedness of the ray
    // into out[0..4]. Null: five zeros.
    void (*ellipse)(const ray_record* ray, double out[5]) = nullptr;
    // The first Stokes parameter of the ray as traced so far. Null: 1.
    double (*intensity)() = nullptr;
};
extern ray_polarization_services ray_polarization_service;
// Adds "ray_polarization_service.<entry>" to out for every empty entry.
void ray_polarization_services_empty(std::vector<std::string>& out);

// Whether rays are traced with their polarization: the lens has polarization parameters
// with the trace switched on.
bool ray_polarization_on();
// The five ellipse values of the ray, or zeros through the null entry.
void ray_polarization_values(const ray_record* ray, double out[5]);
