// The preference store: 140 numbered preferences described by a constant table, their
// values in one zero-filled block laid out at start-up, and the ini keys and defaults under
// which they are kept in "vesk.ini".
#pragma once

#include <cstdint>

#include "runtime/preferences.h"  // the preference numbers
#include "runtime/startup.h"      // program_version

constexpr int PREF_COUNT = 140;
constexpr int PREF_BLOCK_LIMIT = 32767;  // offsets are 16-bit

enum : std::uint8_t { PREF_NONE = 0, PREF_INT = 1, PREF_DOUBLE = 2, PREF_CHAR = 3 };

// One preference: value type, shape and place in the block.
struct pref_descriptor {
    std::uint8_t type;  // PREF_INT, PREF_DOUBLE, PREF_CHAR; PREF_NONE for a reserved number
    std::uint8_t spare;
    std::int16_t dim1;    // 0 scalar; elements, or the buffer length of a text
    std::int16_t dim2;    // 0 at most one dimension; columns of a matrix
    std::int16_t offset;  // byte offset in pref_block (set by prefs_layout)
};

// Where a preference lives in the ini file and what it holds when the key is missing. A
// null key marks a preference that is not stored. The default is the value text as the
// file would hold it.
struct pref_key {
    const char* key;
    const char* section;
    const char* default_text;
};

extern pref_descriptor pref_descriptors[PREF_COUNT];
extern const pref_key pref_keys[PREF_COUNT];
// The number of the preference stored under key, or -1.
int pref_key_number(const char* key);

extern unsigned char* pref_block;
extern int pref_block_size;

// The program's version text (program_version) is the run time's.

// Lays out and allocates the zero-filled block: 0, or -1 when it would pass 32767 bytes or
// cannot be allocated. A table other than the program's own can be laid out (tests).
int prefs_layout();
int prefs_layout_table(pref_descriptor* table, int count, unsigned char** block_out, int* size_out);
// Frees the block (end of run, tests).
void prefs_release();

// Number of stored elements of preference n (1 for a scalar, 0 for a reserved number).
int pref_element_count(int n);
// Whether n is a preference number with storage.
bool pref_valid(int n);
