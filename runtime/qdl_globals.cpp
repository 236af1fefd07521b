/*
 * Defines the shared table; entries start with null addresses and zero dimensions.
 */
#include "runtime/qdl_globals.h"

globaldata_descriptor globaldata_table[GLOBALDATA_COUNT];
