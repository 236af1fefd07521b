// The polarization transmission of the lens at the current field point: a square grid of rays
// over the entrance pupil, traced with polarization, gives how much light every surface
// passes (Fresnel and coating losses through the surface Jones matrix) and every medium
// passes (its internal transmittance), with the Gaussian apodization of the spot-diagram
// set-up, for one wavelength or for all of them.
#pragma once

#include <vector>

// Four accumulations, each one row per surface index 0 .. image + 1 and one column per
// wavelength plus one that sums over all the wavelengths traced.
struct transmission_arrays {
    int rows = 0, columns = 0;
    std::vector<double> intensity_after, intensity_before, medium_transmitted, medium_weight;
    double& at(std::vector<double>& a, int row, int column) { return a[row * columns + column]; }
    double get(const std::vector<double>& a, int row, int column) const
    {
        return a[row * columns + column];
    }
};

// Zeroes every element (and sizes the arrays); 0, or -10 when there is no memory.
int transmission_arrays_clear(transmission_arrays& t, int rows, int columns);

// Traces the grid: the mirror flag halves the grid in x, apodization (exponent
// 2 (ay y^2 + ax x^2)) when on. 0.
int polarization_transmission_trace(bool mirror, bool all_wavelengths, int wavelength,
                                    double divisions, double apodization_y, double apodization_x,
                                    bool apodization_on, transmission_arrays& t);
// Prints the ratios. 0.
int polarization_transmission_print(bool all_wavelengths, int wavelength,
                                    const transmission_arrays& t);

// Slot 347: all wavelengths (1) or one (0), pupil divisions, wavelength number.
int polarization_analysis_cmd();

// Most pupil divisions the analysis takes (the grid step stays at least 4/16200).
constexpr double transmission_division_limit = 4000.0;
