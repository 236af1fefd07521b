// The preference store: 140 numbered preferences described by a constant table, their
// values in one zero-filled block laid out at start-up, and the ini keys and defaults under
// which they are kept in "vesk.ini".
#pragma once

#include <cstdint>

#include "runtime/startup.h"  // program_version

constexpr int PREF_COUNT = 140;
constexpr int PREF_BLOCK_LIMIT = 32767;  // offsets are 16-bit

enum : std::uint8_t { PREF_NONE = 0, PREF_INT = 1, PREF_DOUBLE = 2, PREF_CHAR = 3 };

// Well-known preference numbers.
enum : int {
    PREF_WAVELENGTH_DEFAULT = 2,
    PREF_WEIGHT_DEFAULT = 3,
    PREF_MAX_SURFACES = 9,
    PREF_MAX_WAVELENGTHS = 10,
    PREF_MAX_SPD_RAYS = 11,
    PREF_PRINT_DESTINATION = 12,
    PREF_PLOT_DESTINATION = 13,
    PREF_WINDOW_GEOMETRY = 15,
    PREF_PEN_SEQUENCE = 16,
    PREF_PEN_WIDTH = 18,
    PREF_STATUS_BAR_FIELD = 19,
    PREF_STARTUP_TIP = 23,
    PREF_MAX_CONFIG_ITEMS = 32,
    PREF_OUTPUT_SWITCH = 37,
    PREF_OUTPUT_LOG = 38,
    PREF_OUTPUT_ECHO = 39,
    PREF_DEBUG = 40,
    PREF_LENS_FILE = 42,
    PREF_EDIT_FILE = 43,
    PREF_CURRENT_DIRECTORY = 44,
    PREF_CURRENT_TEXT_DIRECTORY = 45,
    PREF_DATA_DIRECTORY = 49,
    PREF_PUBLIC_DIRECTORY = 50,
    PREF_PRINT_FILE = 54,
    PREF_PLOT_FILE = 55,
    PREF_REVERT_ENABLE = 56,
    PREF_LENS_AUTO_OPEN = 58,
    PREF_ELEMENT_DRAWING_COMMAS = 68,
    PREF_OUTPUT_TEXT = 71,
    PREF_MRU_FIRST = 75,
    PREF_MRU_LAST = 94,
    PREF_TEMP_DIRECTORY = 95,
    PREF_TEST_GLASS_FILE = 98,
    PREF_VERSION_NUMBER = 99,
    PREF_COMPILER_OPTIONS = 100,
    PREF_PRIVATE_DIRECTORY = 104,
    PREF_TEXT_EDITOR = 107,
    PREF_SHOW_STATUS_BAR = 108,
    PREF_STATUS_BAR_TEXT_FIRST = 109,
    PREF_SHOW_TIPS = 125,
    PREF_STARTUP_COMMAND = 128,
    PREF_SAVE_ASA_BEST = 133,
    PREF_INT_FILE_DIRECTORY = 136,
};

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
