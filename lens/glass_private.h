// The private glass catalog: defining, replacing and deleting glasses, rewriting the file
// and the one-time conversion of the old binary form.
#pragma once

#include "lens/glass_types.h"

// What a definition carries besides the name.
struct private_glass_data {
    int formula_mode;   // 0 Schott power series, 1 three indices (Conrady fit), 2 Sellmeier
    double numbers[6];  // coefficients, or n1 n2 n3 and the three wavelengths
    double tce;         // 1e-7 per degree
    double thermal[6];  // D0, D1, D2, E0, E1, lambda_tk; all 0: no thermal data
};

// Define or replace (mode 0) or delete (mode 1) a private glass. Result 0, or -9998 with
// the message formatted into the shared buffer.
int private_glass_command(int mode, const char* name, const private_glass_data& data);

// Result 0 with slot_out the glass's index, or -(insertion index) - 1 when absent;
// msg_private_catalog_full when it is absent and the catalog is full.
int private_glass_find_slot(const char* name, int* slot_out);
// Result 0, or msg_private_catalog_not_written (the old catalog stays).
int define_private_glass(const char* name, int slot, const private_glass_data& data);
// Result 0, msg_glass_not_found, msg_glass_in_use or msg_private_catalog_not_written.
int delete_private_glass(const char* name);
// Writes the whole private catalog through a temporary file; 0, or 3 when it cannot be
// written or a glass holds a NaN or an infinity, which the catalog reader would refuse (the
// previous file is then unchanged).
int write_private_glass(const glass_record* records, const used_glass_record* details, int count);
// Converts an old binary "private.glc", saved as "private.old" or, when an earlier backup
// holds that name, as the first free "private.old.1" .. "private.old.99" (message -1420);
// an existing backup is never replaced. 0, 1 (cannot be moved aside: message -1421), 2
// (cannot read the moved file, which gets its name back), or the writer's code.
int convert_private_catalog();

// Conrady coefficients A0..A2 through three (wavelength, index) points.
void conrady_through_points(const double lambda[3], const double n[3], double out[3]);
