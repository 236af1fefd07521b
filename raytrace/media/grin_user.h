// The user gradient-index types: the index and its gradient from a procedure of an extension
// library or a command-language function, through the ugr_ variables.
#pragma once

#include <cstdint>

struct grin_record;

struct ugr_variables {
    int32_t err;              // 0 before a call; nonzero from the procedure on failure
    int32_t wvn;              // wavelength number, from 1
    int32_t sfc;              // the surface the procedure is told
    double rn0;               // base index
    double x, y, z;           // the point, without the medium's own placement
    int32_t first;            // 1 for the index-only evaluations
    int32_t nugrcf;           // type 12: length of the coefficient list
    double* ugrcf;            // type 12: the coefficient list
    double index;             // result: the index
    double dndx, dndy, dndz;  // result: its gradient
    double ug[8];             // type 7: the eight per-wavelength values
};
extern ugr_variables ugr;

// Fourteen slots in the order of the fields above up to dndz (slot 9: the coefficients, set
// before each call).
extern void* ugr_arg_block[14];

// Binds the command language's ugr_ variables to the fields above.
void ugr_bind_globals();

// n and grad n of a user-type record at a point of the surface frame for wavelength row w;
// 0 on success, nonzero when the procedure or function failed.
int grin_user_evaluate(grin_record& g, int sfc, int w, double n0, double x, double y, double z,
                       int first, double* n, double grad[3]);
