// One field point of the optimiser's ray set: the object point, the reference ray, the pupil
// window of its rays, its weight and configuration, and its interferogram data.
#pragma once
#include <cstdint>

// Interferogram data of a field point at the entrance (EI) or exit (XI) of the system: the
// surface's interferogram record.
struct interferogram_record;
using ei_data_record = interferogram_record;

struct field_point_record {
    double fby, fbx, fbz;  // fractional object point y, x, z; fby 1e20 marks a blank row
    double fxrf, fyrf;     // fractional pupil x and y of the reference ray
    double pupil_x_min, pupil_x_max;
    double pupil_y_min, pupil_y_max;
    double weight;
    int32_t configuration;      // 0 every configuration
    int32_t field_tag;          // the generator's sample number; 0 for points entered by hand
    ei_data_record* ei_record;  // entrance data; null when absent
    ei_data_record* xi_record;  // exit data; null when absent
};
