/*
 * Defines the slot count shared across the tolerancing, initially zero.
 */
#include "tolerance/iq_values.h"

int tol_surface_slot_count = 0;
