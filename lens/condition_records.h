// Field layouts of the lens-wide condition records that other subsystems own and allocate
// (image evaluation, polarization, optimisation conditions, spot set-up, default tolerances,
// configuration weights). The lens keeps only pointers to them (lens_globals); the command
// language reads and writes their fields by name, so each field carries the name of its
// variable. An owner that needs more fields adds them after these.
#pragma once
#include <cstdint>

// Parameters of the image evaluation.
struct image_eval_params_record {
    double pcsg, pcxs, pcys, pcia, pcgx, pcgy, pcbw, pcbp, pcmi, pcsp, pcbg;
    int32_t pcip, pcnb;
    uint8_t pcen, pcis;
};

// Parameters of the polarization ray trace.
struct polarization_params_record {
    double pzdp, pzer, pzea;
    uint8_t pzlh, pzmf, pzrt, pzit, pzdi;
};

// Optimisation conditions.
struct opt_conditions_record {
    double opdf, opds, opdm, opdi, opbw, opst, opct, omna, omxa, omng, omxg, opar, opat;
    uint8_t opvi, opac, opzw, opvd, oprv, opir, opss;
    char operand_function[24];  // the operand function ("oprds"), key "OPOC"
    char file_names[3][24];     // keys "OPFW", "OPPW" and "OPCW"
};

// Spot-diagram set-up; `sdaz` and `sdas` name the same byte.
struct spot_setup_block {
    double sdad, sdgx, sdgy, sdms, sdtf;
    uint8_t sdpc, sdaz, sdsa, sdis, sdde;
};
// The aperture divisions of a spot diagram where neither the set-up nor a command gives them.
inline constexpr double spot_default_aperture_divisions = 17.03;
// The set-up a new lens starts with, and what a lens without one is computed with.
inline constexpr spot_setup_block spot_setup_default_values{
    spot_default_aperture_divisions, 1.0, 1.0, 1000.0, 25.0, 1, 0, 0, 0, 0};

// Default tolerances of image-quality tolerancing: twelve rows of five limits, each with its
// distribution byte (0 uniform, 1 Gaussian, 2 end point), then the threshold.
namespace tol_default_row {
enum : int { rd, sp, ir, cc, as, et, rn, vn, sd, st, cd, ct, count };
}
struct tol_default_row_values {
    double limits[5];
    uint8_t distribution;
};
struct tol_default_block_record {
    tol_default_row_values rows[tol_default_row::count];
    double toth;
};

// One row of the configuration weights: weight and the active flag of a configuration.
struct config_weight_row {
    double cfwt;
    uint8_t cfac;
};
