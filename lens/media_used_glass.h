// Glass lookup by name and the table of the media that the lens uses.
#pragma once

#include "lens/glass_types.h"

#include <vector>

// The used-glass table: record 0 is AIR; records 1..count-1 the lens's media in the order
// they were first resolved. The vector's size is the capacity (it grows by 20 records); each
// record's index and transmittance arrays keep their place when it grows.
extern std::vector<used_glass_record> used_glasses;
extern int used_glass_count;
int used_glass_capacity();

// Byte offset of the glass's line in its catalog, with the catalog in catalog_out; -1 when
// no catalog holds it. An "O_" name that the run time maps is rewritten in place.
int find_glass(char* name, int* catalog_out);

void used_glass_init();
// Frees the whole table with its arrays (end of the run; the next used_glass_init starts over).
void used_glass_free();
int used_glass_find(const char* name);
// The record of the catalog glass (or AIR) of that name, -1 when none: a table or model glass
// definition of the same name, and its fallback copy, are other media that share the name.
int used_catalog_glass_find(const char* name);
// The definition record of the table or model glass of that name, -1 when none.
int used_glass_definition_find(const char* name);
int used_glass_grow();
// Record of a catalog glass or AIR, created when needed; -1 after message -1401.
int catalog_glass_medium(char* name);
// Appends a record built from glass details; its index or -1.
int used_glass_add(const used_glass_record& details);
// Definitions of table and model glasses: the record index, -1 - b after a fallback,
// capacity + 1 when there is no definition of that name, or glass_indices_no_memory.
int table_glass_lookup(const char* name, int* base_out);
int model_glass_lookup(const char* name, int* base_out);

// Recomputes the indices of the used glasses after the catalog data of a private glass
// changed, and runs a quiet lens update when a surface uses one of them.
void private_catalog_reloaded();

// Copies a name into a 10-character blank-padded, NUL-terminated field (cut at 10).
void pad_glass_name(char out[glass_name_length + 1], const char* name);
