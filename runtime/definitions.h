// The run-time definitions table ("rtdefs.amo", "amdo_01") and the compiled-code tables
// ("macode.amo", "pvcode.amo", "amcl_01"): the records they hold, their writer (used by the
// table generator) and their loader, and the scratch argument frame for direct calls.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

inline constexpr const char definitions_identifier[] = "amdo_01";
inline constexpr const char code_table_identifier[] = "amcl_01";
inline constexpr const char runtime_version_text[] = "6.2";
// The version text of this program, as lens files and the glass catalogs record it.
inline const char* program_version_text() { return runtime_version_text; }

// One command (12 bytes in the file, little-endian), indexed by command number.
struct command_descriptor {
    uint16_t context_mask = 0;
    int16_t argument_ref = 0;     // single symbol (count < 2) or start in the argument array
    int16_t handler = -1;         // slot of command_table, -1 none
    int16_t dialog_handler = -1;  // slot used in dialog mode, -1 none
    uint8_t result_flags = 0;     // bits 0-1 result kind, bit 6 slider callbacks only
    uint8_t condition = 255;      // enable condition, 255 always
    uint8_t context_letter = 0;   // opens a command context ('!' closes one)
    uint8_t argument_count = 0;
};

// One argument symbol (18 bytes in the file, little-endian).
struct symbol_record {
    uint16_t prompt_ref = 0;
    uint16_t default_ref = 0;
    uint16_t provider = 0;  // 0x2000 + handler, 0x4000 + list, 0 none
    uint16_t reserved = 0;
    uint16_t lower_ref = 0;    // strings: minimum length
    uint16_t upper_ref = 0;    // strings: maximum length
    uint16_t name_offset = 0;  // in the text block
    uint8_t kind = 0;          // bits 0-1 value kind; 0x10 text, 0x20 array
    uint8_t default_mode = 0;  // 0, 2, 4, 6, 8
    uint8_t default_condition = 0;
    uint8_t flags = 0;  // bit 1 must match, bit 2 carry on, bit 3 history
};

// One compiled function (16 bytes in the file), addressed as 0x2000 + its number.
struct compiled_function_record {
    uint32_t code_offset = 0;
    uint32_t load_offset = 0;
    int16_t code_length = 0;
    uint16_t argument_ref = 0;
    uint8_t result_flags = 0;
    uint8_t condition = 255;
    uint8_t argument_count = 0;
    uint8_t private_code = 0;  // code in "pvcode.amo" of the data directory
};

// Kinds of a value_record (the interpreter has its own names, qdl::KIND_*, for the same
// values).
namespace value_kind {
enum : uint16_t {
    none = 0,     // no kind set: read as a char
    integer = 1,  // int_value
    real = 2,     // real_value
    text = 3,     // a char in the low byte of int_value, or a text or array at pointer
};
}  // namespace value_kind

// The unit in which arguments, defaults and results travel. The value field holds an int,
// a pointer (text or array, native width) or a double.
struct value_record {
    union {
        int32_t int_value;
        double real_value;
        void* pointer;
    };
    uint16_t kind = value_kind::none;  // value_kind
    int16_t given = 0;                 // 0 not given, 1 given, -1 default or cancelled
    uint16_t count = 0;                // first dimension of an array, size of a text with its NUL
    uint16_t second_dimension = 0;
    value_record() : real_value(0.0) {}
};

// A global data item as the generator writes it: raw bytes (a text item carries a 4-byte
// header before its characters).
struct global_item_source {
    std::vector<uint8_t> bytes;
};

// Everything a definitions table holds, as the writer takes it.
struct definitions_image {
    std::string version = runtime_version_text;
    std::vector<uint8_t> command_names;  // name_index block
    std::vector<command_descriptor> descriptors;
    std::vector<symbol_record> symbols;
    std::vector<double> constants;
    std::vector<uint16_t> argument_symbols;
    std::vector<uint8_t> text_block;
    std::vector<uint8_t> program_names;  // program name index block (LE)
    std::vector<uint8_t> program_slots;  // 4 bytes per program name
    std::vector<compiled_function_record> functions;
    uint16_t local_names_flag = 0;
    uint32_t code_area_size = 0;
    uint32_t work_area_size = 0;
    std::vector<global_item_source> globals;
    std::vector<std::vector<uint8_t>> conditions;  // condition records (result, refusal, expr)
    // Per command number: the meanings of its arguments in order, each ended by a line feed
    // (an empty line: none given). Written only when some command has one.
    std::vector<std::string> argument_meanings;
};

// Serialises a definitions table; 0 or -1 (a count or size that does not fit its field).
int definitions_encode(const definitions_image& image, std::vector<uint8_t>& out);

// Writes a whole file through a temporary file renamed over the old one; 0 or -1.
int table_write_file(const std::string& path, const std::vector<uint8_t>& bytes);

// ---- Loaded state ---------------------------------------------------------------------

struct runtime_definitions {
    std::vector<uint8_t> command_names;
    std::vector<command_descriptor> descriptors;
    std::vector<symbol_record> symbols;
    std::vector<double> constants;
    std::vector<uint16_t> argument_symbols;
    std::vector<uint8_t> text_block;
    std::vector<uint8_t> program_names;
    std::vector<uint8_t> program_slots;
    std::vector<compiled_function_record> functions;
    uint16_t local_names_flag = 0;
    uint16_t global_count = 0;
    std::vector<uint8_t> global_data;    // item data block
    std::vector<uint8_t*> global_items;  // pointers into global_data
    std::vector<uint8_t> code_area;
    uint32_t code_area_size = 0;
    std::vector<uint8_t> work_area;        // W bytes
    std::vector<uint8_t> work_area_large;  // 4 x min(W, 4000) bytes
    uint32_t work_area_size = 0;
    uint16_t work_area_count = 0;  // min(W, 4000)
    bool areas_allocated = false;
    // What the arguments of each command mean: per command number an offset into the text
    // block (none_meanings when it has none), where its meanings follow in argument order,
    // each ended by a line feed, the whole ended by a NUL.
    std::vector<uint32_t> meaning_offsets;
    std::vector<uint8_t> meaning_texts;
};
inline constexpr uint32_t none_meanings = 0xFFFFFFFF;

extern runtime_definitions rt_defs;

// Symbol count of the loaded table.
int symbol_count();

// Name of a symbol from the text block (empty when out of range).
const char* symbol_name(int n);

// The meaning of argument `index` (from 0) of command n as the definitions give it, or an
// empty text.
std::string argument_meaning_text(int n, int index);

// Loads the definitions: mode 0 at start-up (also the stroke font and the conditions),
// 100 on a reload. 0 or -1 (reported).
int load_runtime_definitions(int mode);

// Frees the definitions (not the conditions) and loads them again; 0 or -1.
int runtime_reload();

// Opens "macode.amo" in the directory of the definitions and keeps it; a missing file is
// accepted. 0 or -1.
int macode_open();
void macode_close();
bool macode_is_open();

// Reads a compiled function's code to area + offset; sets its load offset. 0 or -1.
int code_block_load(compiled_function_record& record, std::vector<uint8_t>& area, uint32_t offset);

// 24 pointers to 24 static value records, for optics code that calls a built-in directly.
value_record** args_scratch_frame();

// The run-time-ready switch (also tells whether the main window exists).
extern int runtime_ready;
