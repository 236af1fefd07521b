// The eleven glass catalogs: file format, loading into the in-memory blocks, and reading the
// full data of one glass from its open catalog file.
#pragma once

#include "lens/glass_types.h"

#include <cstdio>

extern glass_catalog_block glass_catalogs[glass_catalog_count];
extern FILE* glass_catalog_files[glass_catalog_count];
extern const char* const glass_catalog_file_names[glass_catalog_count];
// Full path of "private.glc", formed when the catalogs are loaded.
extern char private_catalog_path[1024];

inline constexpr int catalog_header_max = 511;  // characters of the header line
inline constexpr int catalog_line_max = 1023;   // characters of one glass line

// Loads catalogs 0 to 9 from the root's catalog folder and the private catalog.
void load_glass_catalogs();
// The same from explicit directories (the root and the user data directory).
void load_glass_catalogs_from(const char* root_dir, const char* data_dir);
// (Re)opens "private.glc" as catalog 10, reloads its block and refreshes the glasses in use
// that come from it.
void load_private_catalog();
// Closes every catalog file.
void close_glass_catalogs();

// Reads one catalog file into block c and keeps it open. Result 0, msg_catalog_not_opened,
// msg_not_regular_file_skipped (a FIFO, a device or a folder: not opened, nothing waits), or
// msg_glass_catalog_catalog_malformed (the glasses before the faulty line stay loaded).
int load_catalog_file(int c, const char* path);

// Fills the detail fields of out from the glass line at position in catalog c (the index
// and transmittance arrays are not touched); AIR when the catalog is not open. Result 0, or
// msg_glass_details_unusable when a detail value is NaN, infinite or beyond the range of its
// type (out then holds it as read: a caller that computes with the glass refuses it).
int read_glass_details(int position, int catalog, used_glass_record& out);

// n and V of glass i of catalog c; either output may be null. Result 0.
int catalog_glass_nv(int i, int c, double* n_out, double* v_out);

// Parses the summary fields of one glass line (name and the eight reals, chem, bub, avail).
// Returns the number of characters consumed, or -1 when the line is malformed (too short
// for its name, or a value that is NaN, infinite or beyond the range of its type).
int parse_glass_summary(const char* line, glass_record& rec);
// Parses the detail part that follows the summary: 0 whole, 1 cut short (out keeps the
// fields before the cut), -1 a value that is NaN, infinite or beyond the range of its type.
int parse_glass_details(const char* text, used_glass_record& out);
