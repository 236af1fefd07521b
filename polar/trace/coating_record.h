// A multilayer coating loaded from the coating library, as a surface of the lens refers to it.
// Lower layers (the lens items of the optimiser) read and change the layers through this
// header alone.
#pragma once

#include <cstdint>
#include <vector>

// Layer kinds and the coating's conventions, as the coating file writes them.
namespace coating_layer_kind {
enum : int32_t { material = 10, fixed_index = 11 };  // LMT, LIN
}
namespace thickness_convention {
enum : int32_t {
    optical = 0,
    quarter_waves = 1,
    micrometres = 2,
    full_waves = 3
};  // OPT QWT MU FWT
}
namespace layer_order {
enum : int32_t { incidence_to_substrate = 20, substrate_to_incidence = 21 };  // ITS STI
}

struct coating_layer {
    int32_t kind = coating_layer_kind::material;
    char material[11] = {};        // film material, 10 characters blank-padded; empty for LIN
    double thickness = 0.0;        // in the units of the coating's thickness convention
    double reference_index = 1.0;  // real index at the coating's reference wavelength
    // Tabulated material data, ascending wavelength (micrometres); one point for LIN.
    std::vector<double> data_wavelength, data_n, data_k;
    // Real index and extinction at each system wavelength ("Max_wavelengths" entries).
    std::vector<double> n_at_wavelength, k_at_wavelength;
};

struct coating_record {
    char name[33] = {};                 // 32 characters, upper case, blank-padded
    double reference_wavelength = 0.0;  // micrometres (MRW)
    int32_t thickness_convention = thickness_convention::quarter_waves;
    int32_t layer_order = layer_order::incidence_to_substrate;
    int32_t modified = 0;  // a lens item changed a layer since the load or the last save
    std::vector<coating_layer> layers;
    int layer_count() const { return static_cast<int>(layers.size()); }
};

// A layer whose thickness exceeds this in magnitude is the substrate of a coated mirror.
constexpr double mirror_substrate_thickness = 9.9e7;
