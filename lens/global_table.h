// The command language's built-in variables as the lens data model serves them: the 619
// entries of globaldata_table (runtime/qdl_globals.h) by number, their names and type codes
// from the table source, the storage of the variables that have their own, the binding of
// the lens-wide values and the dimensions that follow the lens.
#pragma once

#include "runtime/qdl_globals.h"

// gv_<name>: the number of each built-in variable.
enum globaldata_number : int {
#define VK_GLOBAL(name, number, code, dim1, dim1_kind, dim2, dim2_kind) gv_##name = number,
#include "globaldata_entries.inc"
#undef VK_GLOBAL
};

// Type codes: bits 0-1 the kind (1 integer, 2 double, 3 character), bit 2 an index or a text
// buffer; codes 25 and above mark the lens data.
constexpr int globaldata_kind_mask = 3;
constexpr int globaldata_indexed_bit = 4;

// Where a variable's elements live.
enum class globaldata_storage {
    fixed,       // storage of its own from the start
    bound_lens,  // a field of the lens-wide data, bound by globaldata_bind_lens
    per_call,    // the coefficients of the surface being traced, bound around each call
    computed,    // no storage: every element comes from globaldata_address_hook
};

// Dimension kinds (globaldata_descriptor::dim1_kind and dim2_kind).
namespace dimension_kind {
enum : uint16_t {
    fixed = 0,
    surfaces = 1,         // dim1: image surface + 1; dim2: spline points
    configurations = 2,   // dim1: maxcfg + 1; dim2: asphere terms
    tolerance_items = 3,  // dim1: numugt + 1; dim2: diffractive terms
    wavelengths = 4,      // numw + 1
    grin_terms = 5,       // dim1: surfaces, dim2 gradient terms; dim2: user-surface terms + 1
    channels = 6,         // dim1: surfaces, dim2 array channels + 1; dim2: special apertures + 1
    fans = 7,             // dim1: ray fans of the drawing; dim2: eikonal terms
};
}

const char* globaldata_name(int n);     // null outside 0..618
int globaldata_type_code(int n);        // 0 outside 0..618
int globaldata_find(const char* name);  // the number, or -1
globaldata_storage globaldata_storage_of(int n);

// Puts the table into its starting state: names' dimensions, storage of the fixed
// variables with their start values (pi, dr, on), the lens-wide entries unbound.
void globaldata_table_init();
// Stores the addresses of the lens-wide values (and the tolerance-item count) in the table.
void globaldata_bind_lens();
// Sets every following dimension from the lens as it is now.
void globaldata_table_resize();
// Raises the second dimension of `as` to count when that is larger.
void globaldata_table_raise_as(int count);
// Copies the lens title and the designer into the buffers of `lid` and `des`.
void globaldata_table_copy_texts(const char* lens_title, const char* designer_name);
// Binds variable n to storage of its own (the owner of the storage calls it at install).
void globaldata_set_address(int n, void* address);
// Points a per-call coefficient variable at count coefficients, or clears it (null, 0).
void globaldata_bind_per_call(int n, double* coefficients, int count);

// Fills the table, the accessor hooks of the run time and the lens's global-variable
// services; the program calls it once before the first command.
void globaldata_install();
