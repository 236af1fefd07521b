// The Ray Analysis window: the transverse ray errors (1409) or the optical path differences
// (1410) of the current field point as a tangential and a sagittal fan, one curve per
// wavelength, with its header, wavelength legend and panels that the field-curve pictures and
// the report pages share.
#pragma once

#include <string>

// Handler of commands 1409 and 1410.
int ray_analysis_window();

// The legend of c wavelengths (the current one when c is 1): "WV<n> " or "WV1-<c> " and the
// marker escapes of their symbols.
std::string wavelength_legend(int c);
// The lens title, with " - CFG n" from configuration 2 on.
std::string picture_title();
// The wavelengths a wavelength mode draws: 0 the current one, 1 the first three, others all.
void wavelength_range(int mode, int* first, int* count);
