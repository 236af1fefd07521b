// The store modes of the spot analyses, as one table the analysis graphics read: each entry
// fills arrays instead of printing. The spot diagram's installation fills it.
#pragma once

#include <string>
#include <vector>

struct otf_request;
struct diffraction_energy_request;

struct spot_store_services {
    // Image coordinates of spot ray i at focus shift s (modes of spot_ray_point). Null: the
    // graphics have no ray points.
    void (*ray_point)(int mode, int i, double* x, double* y, double s) = nullptr;
    // Geometric transfer function moduli (and phases in mode 3). Null: no geometric curves.
    int (*geometric_mtf)(int mode, int direction, int k, double maximum, double step, double s,
                         std::vector<double>* modulus, std::vector<double>* phase) = nullptr;
    // Diffraction transfer function of one wavelength and of all. Null: no diffraction curves.
    int (*diffraction_otf_wavelength)(const otf_request& request, std::vector<double>* out1,
                                      std::vector<double>* out2, double* cutoff) = nullptr;
    int (*diffraction_otf_polychromatic)(const otf_request& request, std::vector<double>* out1,
                                         std::vector<double>* out2, double* cutoff) = nullptr;
    // Radii holding each energy fraction. Null: no geometric energy curve.
    int (*geometric_energy_distribution)(bool print, int n, bool circular, double s,
                                         std::vector<double>* radii, std::vector<double>* ray_radii,
                                         std::vector<double>* ray_weights) = nullptr;
    // Cumulative diffraction energy by ring. Null: no diffraction energy curve.
    int (*diffraction_encircled_energy)(const diffraction_energy_request& request,
                                        std::vector<double>* energies) = nullptr;
    // Moduli through focus. Null: no through-focus curve.
    int (*through_focus_otf)(bool print, bool polychromatic, bool diffraction, int direction, int k,
                             double frequency, double a, double step,
                             std::vector<double>* values) = nullptr;
};
extern spot_store_services spot_store_service;
// Adds "spot_store.<entry>" to out for every empty entry.
void spot_store_services_empty(std::vector<std::string>& out);
