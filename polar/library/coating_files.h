// The coating library: the film-material file (tabulated n and k of thin-film materials by
// name) and the multilayer-coating file (named layer stacks), in the folder bin/glc of the
// root directory. This unit fixes both formats, finds entries in them, writes one entry, and
// rewrites a file with one entry replaced, added or deleted.
//
// Film-material file: a title line; per material a header "%-10s %d" (name, number m of data
// lines) and m lines "wavelength n k". Coating file: a title line; per coating the lines MUL
// name, MRW, MTH, MLO, MNL L and per layer LTH and LMT material or LIN n k: 5 + 2L lines.
#pragma once

#include <array>
#include <cstdio>
#include <string>
#include <vector>

struct coating_record;

inline constexpr const char film_material_file_name[] = "filmmatl.vmd";
inline constexpr const char coating_file_name[] = "multilay.vcd";

// Field widths of the names (upper case, blank-padded).
constexpr int film_material_name_length = 10;
constexpr int coating_record_name_length = 32;
// Counts read from the files outside 0..this are not believed: nothing is allocated for them.
constexpr long library_count_limit = 10000;

// A name as the library keeps it: the first n characters, blank-padded, upper case.
std::string library_name(const char* name, size_t n);

// The library file that is read: the user's own copy in data/bin/glc when there is one (made
// when the program's tree could not take the library), else root/bin/glc/<file>.
std::string coating_library_path(const char* file);
// The time stamps of the places the library file is read from (the user's copy and the
// program's, each with its folder) as one text: a file made, replaced, changed or removed
// there changes it.
std::string coating_library_stamp(const char* file);
// Where a save writes the library: the file that is read, unless that is in the program's
// tree and the tree cannot take a new file there; then the user's own copy in data/bin/glc.
std::string coating_library_save_path(const char* file);

// One line of a library file: the whole line as read (for copying) and its first 127
// characters without the line end (for parsing). false at the end of the file.
struct library_line {
    std::string raw;     // with its line end, as it stands in the file
    std::string text;    // at most 127 characters, no line end
    bool ended = false;  // the line had a line end
};
bool read_library_line(std::FILE* f, library_line& line);
// An entry header: longer than two characters with its line end, not beginning with a blank.
bool library_entry_header(const library_line& line);

// The number of data lines of the named material, the stream at its first data line; 0 when
// the stream is absent, the material is not there or its count is not believable.
int find_film_material(const char* name, std::FILE* f);
// 1 with the stream after the coating's MUL line; 0 when absent.
int find_coating(const char* name, std::FILE* f);
// The names of the entries in file order, as their fields stand: materials (10 characters, not
// upper-cased) or coatings (32, upper-cased as a coating is found).
std::vector<std::string> library_entry_names(std::FILE* f, bool coatings);
// Whether the coating file holds the coating (name cut or padded to 32, upper-cased).
int coating_exists(const char* name);

// A row of the film-material editor: wavelength, n, k.
using film_row = std::array<double, 3>;
// Drops rows with a zero wavelength or index, sorts the rest by wavelength and writes the
// material. 0, or -2745 (nothing written) when no row is left or the name is blank.
int write_film_material(const char* name, std::vector<film_row>& rows, std::FILE* f,
                        bool empty_line_first);
// Writes a loaded coating. 0.
int write_coating_record(std::FILE* f, const coating_record& c, bool empty_line_first);

// Mode 1 writes the entry (replacing one of the same name in place, else adding it at the end
// after an empty line); mode 2 deletes it. The library is rewritten whole or not at all
// (plat_save_begin/plat_save_finish); on any failure it stays as it was (-2766, -2770, formatted
// with the file and the system's reason: the result is then -9998). Mode 2 of
// an entry that is not there: -2744, -2764, the library unchanged. The lens update runs after.
int save_film_material(int mode, const char* name, std::vector<film_row>& rows);
int save_coating(int mode, const coating_record* entry, const char* name);

struct plat_save_file;
// Completes a library rewrite (plat_save_finish): 0, or nonzero with the library untouched.
// A test seam, not a service: the program keeps plat_save_finish, tests make the save fail.
extern int (*library_save_finish)(plat_save_file& save);

// Slot 353: writes the loaded coating of the surface given as argument 0 back to the library.
int save_surface_coating_cmd();
