// The list table ("ulists.amo" / "alists.amo", "amal_11"): named lists of (name, value) text
// pairs for argument choices, menus, toolbars and start-up settings, loaded on demand into a
// fixed cache, with exactly one current list.
//
// File (big-endian): identifier; menu text pool size; S and the list-name index (value =
// list number); C; C directory entries of 5 bytes (16-bit word: bit 14 menu kind, other bits
// the length L; 3-byte file offset). A list: n, n name offsets, n value offsets (from the
// list start; 0 = no value text), then the NUL-terminated texts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

inline constexpr const char list_table_identifier[] = "amal_11";
inline constexpr size_t list_cache_size = 20000;
inline constexpr uint16_t list_menu_kind_bit = 0x4000;

// A list as the generator writes it.
struct list_source {
    std::string name;
    bool menu = false;
    std::vector<std::pair<std::string, std::optional<std::string>>> items;  // name, value
};

// Serialises a list table; 0 or -1 (a list or the table too large for its fields).
int list_table_encode(const std::vector<list_source>& lists, uint16_t menu_pool_size,
                      std::vector<uint8_t>& out);

// Opens the list table (data "ulists.amo", root "ulists.amo", root "alists.amo"); nothing
// when it is open already. Mode 100 only keeps the handle; other modes read the header
// (mode 0 also resets the menu item pool to the table's pool size). 0 or -1.
int list_open(int mode);
void list_close();

// Counts the opens and closes of the table: what a caller keeps of a list's items holds while
// it stays the same.
unsigned list_generation();

// Header data of the open table.
int list_table_count();
unsigned list_menu_pool_size();

// List number of a name of the given kind (nonzero: menu list), or -1.
int list_find(const char* name, int menu_kind);

// Makes list n current (n outside the table or a failed load: no current list, 0 items).
void list_select(int n);

// Reads list n into the cache (dropping the whole cache when it has L bytes or fewer
// left); 0 or -1.
int list_load(int n);

// Whether list n is in the cache; number of list reads from the file (for cache checks).
bool list_cached(int n);
unsigned list_file_reads();

// The current list: number (-1 none), item count and the item texts. Provider commands may
// fill the arrays themselves (a value may then be null).
extern int current_list;
extern int current_list_count;
extern std::vector<const char*> list_item_names;
extern std::vector<const char*> list_item_values;

// Label of the item whose value is n (see the lookup rules), in the name buffer.
const char* list_label_of_value(int n);
// The key inside the item's braces (or its whole name), found as for the label.
const char* list_key_of_value(int n);
// The name after its {key} part and following blanks (the name itself without '}').
const char* list_item_label(const char* name);
// Replaces every '_' by ' ' in place; returns the end of the text.
char* underscores_to_blanks(char* text);
