// The coatings the lens names, loaded once from the coating library into one table: a
// surface refers to the entry of its coating, surfaces that name the same coating (in any
// letter case) share one entry, and each layer's n and k are interpolated at the coating's
// reference wavelength and at every system wavelength. The trace then never reads the
// library files.
#pragma once

#include <cstdio>
#include <memory>
#include <vector>

#include "polar/trace/coating_record.h"

struct coating_table {
    // Entries keep their address while the table grows, so a surface's reference stays valid.
    std::vector<std::unique_ptr<coating_record>> entries;
    int count = 0;  // entries in use
};
extern coating_table lens_coatings;

// The lens update's coating step (coatings.load_lens_coatings): reloads every coating the
// lens names (when lens.coatings_changed is set). 0, or -10 when memory ran out. A coating
// file that cannot be opened leaves everything as it was, the reload still pending; the
// updates after it try the file again only once its folder or the file has changed (their
// time stamps, looked at no more than once a second) or a library save has run. A lens that
// names no coating does not read the library: the reload waits, and no surface has an entry.
int load_lens_coating_table();
// A library save has written the coating file: the next reload opens it whatever the stamps.
void coating_library_changed();
// The reloads that went to the disk for the coating file (opened it or found it missing).
extern int coating_library_reads;
// coatings.coating_index_tables: recomputes the interpolated indices of every loaded layer. 0.
int coating_table_indices();
// Loads the coating of surface s from the open library files (materials may be null). 0 or -10.
int load_surface_coating(int s, std::FILE* coatings, std::FILE* materials);
// Reads the record after its MUL line (the stream just after it) into c, its materials from
// the film-material stream (may be null). false when the file ended inside the record or its
// layer count is not believable; c then holds what was read. Without resolve_materials the
// material layers keep their names and thicknesses as written and get no data.
bool read_coating_record(std::FILE* coatings, std::FILE* materials, coating_record& c,
                         bool resolve_materials = true);
// Empties the table, keeping its storage; no surface refers to an entry afterwards.
void coating_table_clear();

// The value of the tabulated data at wavelength w: quadratic through three points, linear
// with two; false when no interval holds w (data not ascending).
bool interpolate_layer_data(const std::vector<double>& x, const std::vector<double>& y, double w,
                            double* out);
