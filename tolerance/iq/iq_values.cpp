/*
 * Starts at zero; the count is shared by every user.
 */
#include "tolerance/iq/iq_values.h"

int tol_surface_slot_count = 0;
