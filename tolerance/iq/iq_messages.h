// The messages both image-quality tolerancing engines print: their refusals and the headings
// of the RMS tables and compensator lists.
#pragma once

namespace iq_msg {
constexpr int wavelength_range = -1606;  // d: the wavelength count
constexpr int no_tolerance = -3336;
constexpr int divisions_range = -3679;  // the pupil divisions lie outside 1..512
constexpr int rms_heading = -3299;
constexpr int rms_heading_derived = -3346;
constexpr int all_wavelengths = -3301;
constexpr int one_wavelength = -3302;  // d
constexpr int field_y = -3303;
constexpr int field_x = -3304;
constexpr int field_z = -3305;
constexpr int nominal_rms = -3300;
constexpr int nominal_square = -3306;
constexpr int allowed_rise = -3323;
constexpr int compensator_list = -3309;
}  // namespace iq_msg
