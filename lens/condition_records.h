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

// Spot-diagram set-up: how every analysis that samples the pupil lays and weighs its rays, and
// two defaults of the transfer functions. Each field is the command-language variable and the
// lens-file key of its name, and the command of its name sets it alone; the analyses read it
// when they run.
struct spot_setup_block {
    double sdad;  // aperture divisions across the pupil diameter (positive, at most 2048)
    double sdgx;  // Gaussian apodisation widths in x and y, in the units that sdaz gives
    double sdgy;
    double sdms;   // the largest peak-to-valley wavefront error (waves) of the spot diagram at
                   // which the transfer function is still computed by diffraction; above it,
                   // geometrically
    double sdtf;   // spatial frequency of the through-focus transfer functions and report pages
                   // when they are given none (0: they choose one)
    uint8_t sdpc;  // 1: a spot diagram takes all the wavelengths (of a lens with two or more)
    uint8_t sdaz;  // Gaussian apodisation of the pupil: 0 off, 1 widths as lengths in the
                   // entrance pupil ("SDAS Sps"), 2 widths as numerical apertures ("SDAS Nap");
                   // the variables and commands sdaz (a switch) and sdas (the kind) both set it
    uint8_t sdsa;  // 1: the spot plots and report pages also show the diffraction limit (Airy)
    uint8_t sdis;  // 1: the pupil grid lies regularly on the reference sphere in image space,
                   // not in the entrance pupil
    uint8_t sdde;  // 1: each ray is weighed by the diffraction efficiency of its trace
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
