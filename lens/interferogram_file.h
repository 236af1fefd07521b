// Interferogram files (".int"): measured or computed deviation data, a grid of integer
// samples or Zernike coefficients, read into an interferogram record of a surface.
#pragma once

struct interferogram_record;

// Bounds of what a file may ask for before anything is allocated.
constexpr long interferogram_max_samples = 4096L * 4096L;  // nx times ny
constexpr int interferogram_max_zernike_order = 20;        // of "ZRN" data

// Reads the file `name` into a record: with `alternative`, the configuration copy of surface
// index's record (which must exist); with field_point_first or field_point_second, the
// entrance (first) or exit (second) record of ray-set field point index, replaced only when the
// file is readable and holds no surface data (else -3089), keeping the name as given; else a
// new record of surface index. The name is a '/' path below
// the preference Int_file_directory (empty: the data folder); ".int" is added when it has no
// extension. 0, or -9998 with message -1225 (cannot be opened) or -1226 (not readable; the
// target unchanged) formatted or shown, -10 out of memory, or a failure of the conversion.
int read_interferogram_file(const char* name, int index, int alternative, int field_point_first,
                            int field_point_second);

// The reading itself into target (a record of the lens's layout), the normalisation radius
// given; the same results. The target is changed only when the file is readable.
int read_interferogram_into(const char* path, interferogram_record& target, double radius);
