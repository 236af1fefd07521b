// The Diffraction Energy Distribution window: the fraction of the energy of the FFT point
// spread function inside a circle (command 1458) or a square (1459) about its centroid,
// against the radius or half-side, on the energy pictures' frame.
#pragma once

// Handler slot 326. Arguments: all wavelengths, wavelength number, FFT grid, pupil samples,
// samples used, plot scale (the largest radius or half-side; 0 automatic). 0 or a negative
// message number.
int diffraction_energy_window();
