// The interface between the program and its extension libraries, included by both: the three
// callbacks a library receives when it is loaded, its InitLibrary entry, the argument blocks
// of the surface procedures (arrays of native pointers, one slot per variable), the ray-trace
// call form with the ray as libraries read it, and the kit operations compiled into every
// library. A library links nothing of the program.
#pragma once

#include <cstdint>

#if defined(__GNUC__)
#define EXT_EXPORT extern "C" __attribute__((visibility("default")))
#else
#define EXT_EXPORT extern "C"
#endif

extern "C" {
// A value printed into the output-value ring: row 1..1999 of the current block, column 1..10;
// 0 outside.
typedef double (*ext_outbuf_callback)(int row, int column);
// Runs a command-language text; 0, or an error code.
typedef int (*ext_command_callback)(const char* text, int mode);
// Address of element (i, j) of built-in variable `item`, or null.
typedef void* (*ext_item_address_callback)(int item, int i, int j);
// The entry every library exports as "InitLibrary"; called once after each load.
typedef void (*ext_init_library)(ext_outbuf_callback outbuf, ext_command_callback command,
                                 ext_item_address_callback item_address);
}

// Built-in variables the sample libraries read (item codes of the global variable table).
namespace ext_item {
enum : int {
    imsnbr = 110,  // image surface number
    cfg = 124,     // current configuration, 1 the base
    cv = 148,      // curvature of surface i
    th = 150,      // thickness after surface i
    ap = 151,      // aperture radius of surface i
    cc = 153,      // conic constant of surface i
    rn = 170,      // index after surface i at wavelength j (1..numw)
};
}  // namespace ext_item

// Slots of the argument blocks. Each slot points at one variable of the program; the
// coefficient slot points at the record's coefficients for the call.
namespace uds_slot {
enum : int { err, sfc, x, y, z, nucf, ucf, f, dfdx, dfdy, dfdz, reserved, count };
}
namespace ugr_slot {
enum : int { err, wvn, sfc, rn0, x, y, z, first, nugrcf, ugrcf, index, dndx, dndy, dndz, count };
}
namespace eik_slot {
enum : int { err, wvn, sfc, x, y, k, l, xp, yp, kp, lp, path, ncf, cof, count };
}
namespace udf_slot {
enum : int { err, sfc, x, y, z, dwv, nudfcf, udfcf, phfntyp, phasefn, dphfndx, dphfndy, count };
}

// Form of the sag, gradient-index, eikonal and diffractive-phase procedures.
typedef void (*ext_block_proc)(void** block);

// The leading fields of the program's ray record, in its order and at its offsets: what a
// user ray-trace procedure reads and writes.
struct ext_ray_record {
    double fbx, fby, fbz;  // fractional object coordinates
    double fx, fy;         // fractional pupil coordinates
    double x, y, z;        // position in the surface's local frame
    double k, l, m;        // direction cosines
    double step;           // geometric length of the step (written by the procedure)
    double wgt;            // ray weight (written)
    const double* rnr;     // index per wavelength after the surface
    const double* rnl;     // index per wavelength before it
    int32_t sfc;           // surface number
    int32_t wvn;           // wavelength index, 0 the first
    int32_t err;           // status: 0 good, nonzero failed (written)
};

// The user ray trace: ray, user coefficients (count, array), the surface's asphere kind, its
// coefficient count and working coefficients (0, 0, null without an asphere).
typedef void (*utr_proc)(ext_ray_record* ray, int32_t nucf, double* ucf, int32_t pftyp,
                         int32_t npcf, double* pcf);

// ---- The kit: compiled into each library, private to it --------------------------------
// Each item operation asks the item-address callback once; the getters give 0 and the setters
// do nothing for a null address (or before InitLibrary has run).
double ext_outbuf_value(int row, int column);
int ext_run_command(const char* text);
uint8_t ext_get_byte(int item, int i, int j);
void ext_set_byte(int item, int i, int j, uint8_t value);
int32_t ext_get_int(int item, int i, int j);
void ext_set_int(int item, int i, int j, int32_t value);
double ext_get_double(int item, int i, int j);
void ext_set_double(int item, int i, int j, double value);
void* ext_item_address(int item, int i, int j);
void ext_set_string(int item, int i, int j, const char* text);
