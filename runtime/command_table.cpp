// The command table itself, alone in its file: its size comes from the definitions
// (slot_count.h, written by the build), so that a slot added to them recompiles this file and
// no other.
#include "runtime/dispatch.h"

#include "slot_count.h"

command_handler command_table[command_table_slots] = {};
const int command_table_size = command_table_slots;
