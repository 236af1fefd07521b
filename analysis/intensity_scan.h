// The intensity line scans through the image point (command-table slot 288).
#pragma once

// The most points a scan takes.
constexpr int max_scan_points = 100001;

// Arguments: all wavelengths, wavelength number (0 the spot diagram's), scan length (0
// automatic), points (raised to the next odd number, at least 3), focus shift. 0, the failure
// of ensure_spot_diagram, or -9998 (a wavelength without rays).
int intensity_scan_cmd();
